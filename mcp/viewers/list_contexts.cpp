/*
 * Groups the scene's viewers by the name of the ValuePool each owns and reports those groups as
 * JSON, marking the group whose name matches the caller's context. ListContexts does the work and
 * the tool entry wraps it without reading any arguments. Viewers whose pool is not live are
 * reported in a separate list rather than left out.
 */
#include "mcp/viewers/list_contexts.h"

#include <map>
#include <string>
#include <vector>

#include "mcp/tools/handles.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/viewers/internal/viewer_collector.h"

namespace Qorn::mcp {
namespace {

constexpr const char* kContextsNote =
    "Pass one of these 'context' names to any tool that reads or writes a value when the value is "
    "viewer-scoped - Camera/CameraLens parameters and the TopView/FrontView/... view actions above all. A "
    "value that is not viewer-scoped behaves the same either way. Where one context lists several viewers, "
    "those viewers share it: a value set through it applies to all of them.";
constexpr const char* kNoContextsNote =
    "No viewer in this scene owns a ValuePool, so every value here is global and the 'context' argument is "
    "never needed.";

VMCPJsonValue StringArray(const std::vector<std::string>& texts) {
  VMCPJsonValue array = VMCPJsonValue::MakeArray();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

}  // namespace

VMCPJsonValue ListContexts(const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  // std::map orders contexts by name so the reply is stable between calls; viewers whose pools
  // share a name collect in one entry, in the order CollectViewers returns them.
  std::map<std::string, std::vector<std::string>> viewers_by_context;
  std::vector<std::string> viewers_without_context;
  for (const auto& viewer : internal::CollectViewers()) {
    const std::string handle = HandleFor(viewer);
    const Tessel::StrongPtr<Qorn::ValuePool> pool = viewer->valuePool();
    // A viewer whose pool is not live goes to viewers_without_context instead of being dropped.
    if (pool.isLive()) {
      viewers_by_context[pool->name()].push_back(handle);
    } else {
      viewers_without_context.push_back(handle);
    }
  }

  VMCPJsonValue reply = SuccessReply();
  VMCPJsonValue contexts = VMCPJsonValue::MakeArray();
  for (const auto& [name, handles] : viewers_by_context) {
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["context"] = name;
    entry["viewers"] = StringArray(handles);
    // Only a matching entry gets is_default; when the caller's context is null or matches no
    // viewer's pool, no entry has it, while default_context below still reports the caller's name
    // or "(global)".
    if (context && context->name() == name) entry["is_default"] = true;
    contexts.push_back(entry);
  }
  // The note depends on whether any viewer has a live pool, not on the caller's context.
  reply["note"] = viewers_by_context.empty() ? kNoContextsNote : kContextsNote;
  reply["contexts"] = std::move(contexts);
  reply["default_context"] = context ? context->name() : std::string("(global)");
  // The key is left out entirely when every viewer owns a live pool.
  if (!viewers_without_context.empty()) reply["viewers_without_context"] = StringArray(viewers_without_context);
  return reply;
}

namespace {

// The tool has no parameters, so its arguments are not read.
VMCPJsonValue RunListContexts(const ToolArguments&, const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  return ListContexts(context);
}

}  // namespace

const BuiltinTool kListContextsTool = {
    .name = "list_contexts",
    .description =
        "List the ValuePool/viewer CONTEXT names that exist right now, so you can pass one as "
        "another tool's 'context' argument instead of guessing. Also reports which context calls "
        "resolve against when you pass none. Call this before touching anything camera- or "
        "viewer-scoped: getting the context wrong there does not fail, it silently reads or writes "
        "an unused copy of the value.",
    .parameters = {},
    .context = ContextArgument::kIgnored,
    .run = RunListContexts,
    .title = "List contexts",
    .annotations = {.read_only = true, .idempotent = true},
};

}  // namespace Qorn::mcp
