#include "mcp/tools/run_tool.h"

#include <vector>

#include "mcp/endpoint/tool_registry.h"
#include "mcp/host/host.h"
#include "mcp/stats/stats_snapshot.h"
#include "mcp/tools/context_resolution.h"
#include "mcp/tools/creators.h"
#include "mcp/tools/error_reply.h"
#include "mcp/tools/file_loading.h"
#include "mcp/tools/modules.h"
#include "mcp/tools/object_lifecycle.h"
#include "mcp/tools/object_description.h"
#include "mcp/tools/parameter_writes.h"
#include "mcp/tools/scene_listing.h"
#include "mcp/tools/script_execution.h"
#include "mcp/tools/state_saving.h"
#include "mcp/tools/wiring.h"
#include "mcp/viewers/capture_screenshot.h"
#include "mcp/viewers/list_contexts.h"
#include "mcp/viewers/send_interaction.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

// Every row adapts its tool to one shape; the context a row receives is the
// caller's in the first table and the resolved one in the second.
struct ToolRow {
  const char* name;
  VMCPJsonValue (*run)(const VMCPJsonValue& args, const Context& context);
};

// Tools that do not act through a resolved value context. They ignore a
// 'context' argument, even a bad one. Rows keep this order:
//   list_creators, create_object, delete_object, load_file, list_objects,
//   list_display_options, list_transforms, capture_screenshot (args and the
//   caller's context), list_contexts (the caller's context), mcp_stats,
//   run_script, save_state.
const std::vector<ToolRow> kToolsWithoutContext = {
    {"list_creators",
     [](const VMCPJsonValue& args, const Context&) {
       return ListCreators(args["filter"].asString(""), args["include_experimental"].asBool(false));
     }},
    {"create_object", [](const VMCPJsonValue& args, const Context&) { return CreateObject(args); }},
    {"delete_object", [](const VMCPJsonValue& args, const Context&) { return DeleteObject(args); }},
    {"load_file", [](const VMCPJsonValue& args, const Context&) { return LoadFile(args); }},
    {"list_objects", [](const VMCPJsonValue&, const Context&) { return ListObjects(); }},
    {"list_display_options", [](const VMCPJsonValue& args, const Context&) { return ListDisplayOptions(args); }},
    {"list_transforms", [](const VMCPJsonValue& args, const Context&) { return ListTransforms(args); }},
    {"capture_screenshot", CaptureScreenshot},
    {"list_contexts", [](const VMCPJsonValue&, const Context& context) { return ListContexts(context); }},
    {"mcp_stats", [](const VMCPJsonValue&, const Context&) { return StatsSnapshot(); }},
    {"run_script", [](const VMCPJsonValue& args, const Context&) { return RunScript(args); }},
    {"save_state", [](const VMCPJsonValue& args, const Context&) { return SaveState(args); }},
};

// Tools that read and write values through the context named by their
// 'context' argument. Rows keep this order:
//   describe_object, describe_scene, set_parameter, trigger_action,
//   connect_objects, display_object, transform_object, disconnect_objects,
//   send_interaction.
const std::vector<ToolRow> kToolsWithContext = {
    {"describe_object", DescribeObject},
    {"describe_scene", DescribeScene},
    {"set_parameter", SetParameter},
    {"trigger_action", TriggerAction},
    {"connect_objects", ConnectObjects},
    {"display_object", DisplayObject},
    {"transform_object", TransformObject},
    {"disconnect_objects", DisconnectObjects},
    {"send_interaction", SendInteraction},
};

const ToolRow* FindRow(const std::string& name, const std::vector<ToolRow>& table) {
  for (const ToolRow& row : table) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

}  // namespace

VMCPJsonValue RunTool(const std::string& name, const VMCPJsonValue& args, const Context& context) {
  if (const ToolRow* row = FindRow(name, kToolsWithoutContext)) return row->run(args, context);

  Context resolved;
  VMCPJsonValue context_error = ResolveContextArgument(args, context, resolved);
  if (context_error.kind() == VMCPJsonValue::Object) return context_error;

  if (const ToolRow* row = FindRow(name, kToolsWithContext)) return row->run(args, resolved);

  VMCPJsonValue result;
  if (VMCPRegistry::RunAny(name, args, resolved, result)) return result;
  return ErrorReply("unknown tool '" + name + "'");
}

}  // namespace Qorn::mcp
