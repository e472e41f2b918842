#include "mcp/endpoint/internal/resource_methods.h"

#include <string>

#include "mcp/endpoint/json_rpc_envelope.h"
#include "mcp/stats/stats_snapshot.h"
#include "mcp/tools/creators.h"
#include "mcp/tools/run_tool.h"
#include "mcp/tools/scene_listing.h"
#include "mcp/viewers/list_contexts.h"

namespace Qorn::mcp::internal {
namespace {

// Every resource is the JSON dump of a tool reply, so one MIME type serves them all.
constexpr const char* kMimeType = "application/json";

// A uri repeated later in the table would never be read, because FindResource stops at the first
// match.
struct Resource {
  const char* uri;
  const char* name;
  const char* description;
  // Run through RunTool by its name, so a resource answers exactly as a call
  // of the tool with no arguments does.
  const BuiltinTool* tool;
};

// Entries appear in resources/list in this order.
const Resource kResourceTable[] = {
    {"tesk://scene", "Current scene",
     "Every object in the live scene with its type, category, purpose, what feeds it and its key "
     "parameter values - describe_scene's output.",
     &kDescribeSceneTool},
    {"tesk://objects", "Scene topology",
     "Every object and how they are connected, without parameter values - list_objects' "
     "output. Cheaper than tesk://scene for a large scene.",
     &kListObjectsTool},
    {"tesk://creators", "Creator categories",
     "An overview of the object kinds this build can create, by category, with counts - "
     "list_creators' output with no filter.",
     &kListCreatorsTool},
    {"tesk://contexts", "Viewer contexts",
     "The ValuePool/viewer context names that exist right now, and which one calls resolve "
     "against by default - list_contexts' output.",
     &kListContextsTool},
    {"tesk://mcp-stats", "MCP request statistics",
     "How many JSON-RPC calls this endpoint has answered, by method and by tool, the rate, and a "
     "ring of the most recent calls - mcp_stats' output. Answers 'who is hammering this endpoint "
     "and with what' without needing a log or a restart.",
     &kMcpStatsTool},
};

// A linear scan with exact, case-sensitive comparison. It returns nullptr when nothing matches, an
// empty uri included.
const Resource* FindResource(const std::string& uri) {
  for (const Resource& resource : kResourceTable) {
    if (uri == resource.uri) return &resource;
  }
  return nullptr;
}

}  // namespace

VMCPJsonValue ResourcesList(const VMCPJsonValue& id) {
  VMCPJsonValue resources = VMCPJsonValue::MakeArray();
  for (const Resource& resource : kResourceTable) {
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["uri"] = resource.uri;
    entry["name"] = resource.name;
    entry["description"] = resource.description;
    entry["mimeType"] = kMimeType;
    resources.push_back(entry);
  }
  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  result["resources"] = resources;
  return MakeResult(id, result);
}

VMCPJsonValue ResourcesRead(const VMCPJsonValue& id, const VMCPJsonValue& params,
                            const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  // A missing uri reads as "", fails the lookup and gives the invalid-params error below.
  const std::string uri = params["uri"].asString("");
  const Resource* resource = FindResource(uri);
  if (!resource) {
    return MakeError(id, kInvalidParams, "unknown resource '" + uri + "' - see resources/list");
  }
  VMCPJsonValue item = VMCPJsonValue::MakeObject();
  item["uri"] = uri;
  item["mimeType"] = kMimeType;
  // A failing tool is not turned into a JSON-RPC error here. Its reply, with "success" false,
  // still becomes the text of a successful result.
  item["text"] = RunTool(resource->tool->name, VMCPJsonValue::MakeObject(), context).dump();
  VMCPJsonValue contents = VMCPJsonValue::MakeArray();
  contents.push_back(item);
  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  result["contents"] = contents;
  return MakeResult(id, result);
}

}  // namespace Qorn::mcp::internal
