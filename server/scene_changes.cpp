#include "server/scene_changes.h"

#include <algorithm>
#include <set>

#include "mcp/endpoint/tool_catalog.h"
#include "mcp/json/json_value.h"
#include "server/journal/scene_diff.h"
#include "server/log.h"
#include "tesk/io/run_script.h"
#include "tesk/io/scene_script.h"
#include "tesk/io/script_text.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

// The built-in tools that declare themselves read-only; a provider's tool
// may change anything.
bool IsReadOnlyTool(const std::string& name) {
  static const std::set<std::string> kReadOnly = [] {
    std::set<std::string> names;
    const VMCPJsonValue catalog = Qorn::mcp::BuiltinToolCatalog();  // alive while the loop walks it
    for (const VMCPJsonValue& tool : catalog.asArray())
      if (tool["annotations"]["readOnlyHint"].asBool(false)) names.insert(tool["name"].asString(""));
    return names;
  }();
  return kReadOnly.count(name) != 0;
}

bool IsChangingToolCall(const VMCPJsonValue& message) {
  return message.kind() == VMCPJsonValue::Object && message["method"].asString("") == "tools/call" &&
         !IsReadOnlyTool(message["params"]["name"].asString(""));
}

std::string CreationLine(const Qorn::VObject& object, const Qorn::VCreatorBase& creator) {
  return "<> " + Qorn::io::ScriptName(object.name()) + " = new " + Qorn::io::ScriptName(creator.name());
}

}  // namespace

bool MayChangeScene(const std::string& text) {
  std::string parse_error;
  const VMCPJsonValue message = VMCPJsonValue::parse(text, &parse_error);
  if (message.kind() != VMCPJsonValue::Array) return IsChangingToolCall(message);
  for (const VMCPJsonValue& element : message.asArray())
    if (IsChangingToolCall(element)) return true;
  return false;
}

void RevertScene(const std::string& before, const std::string& after) {
  const SceneStatements was = SplitSceneScript(before);
  const SceneStatements is = SplitSceneScript(after);
  const std::set<std::string> old_objects(was.objects.begin(), was.objects.end());
  const std::set<std::string> new_objects(is.objects.begin(), is.objects.end());
  for (const auto& object : Qorn::SceneObjects()) {
    auto creator = object->creator().lock();
    if (!creator) continue;
    if (!old_objects.count(CreationLine(*object, *creator))) {
      object->remove();
      continue;
    }
    object->iterate_inputs([&](const Tessel::StrongPtr<Qorn::VSlot>& slot) {
      const std::string input = Qorn::io::ScriptName(object->name()) + '.' + Qorn::io::ScriptName(slot->name());
      if (slot->isFed() && !was.connections.count(input)) object->mkUniqueParameterInput(slot->name());
      return true;
    });
  }
  std::string script = "# DELETE IF EXISTS\n";
  for (const std::string& line : was.objects)
    if (!new_objects.count(line)) script += line + '\n';
  for (const std::string& target : was.value_order) script += was.values.at(target) + '\n';
  // A context cannot give up a copy of its own once it has one; it gets the
  // global value back, which it read before.
  for (const std::string& target : is.value_order) {
    const size_t prefix = ContextPrefixLength(target);
    if (prefix == 0 || was.values.count(target)) continue;
    auto global = was.values.find(target.substr(prefix));
    if (global != was.values.end()) script += target.substr(0, prefix) + global->second + '\n';
  }
  for (const std::string& input : was.connection_order) script += was.connections.at(input) + '\n';
  std::vector<std::string> errors;
  Qorn::RunScript("undo", script, errors);
  for (const std::string& error : errors) Log(LogLevel::Warning, "undoing a refused change: " + error);
  Qorn::VScheduler::runPending();
}

void SceneChanges::Start(const std::string& scene_script) { scene_ = scene_script; }

void SceneChanges::Listen(Listener listener, std::function<bool()> wanted) {
  listeners_.push_back({std::move(listener), std::move(wanted)});
}

std::string SceneChanges::Answer(const std::string& text, const MessageHandler& answer) {
  const bool any_wanted = std::any_of(listeners_.begin(), listeners_.end(),
                                      [](const Registered& registered) { return !registered.wanted || registered.wanted(); });
  if (!any_wanted || !MayChangeScene(text)) return answer(text);
  std::lock_guard<std::mutex> lock(mutex_);
  std::string reply = answer(text);
  std::string after = Qorn::io::SceneScript();
  if (after == scene_) return reply;
  for (const Registered& registered : listeners_) {
    std::string error;
    if (registered.wanted && !registered.wanted()) continue;
    if (registered.listener(scene_, after, error)) continue;
    Log(LogLevel::Error, "a change was refused and undone: " + error);
    RevertScene(scene_, after);
    scene_ = Qorn::io::SceneScript();
    return InternalErrorReply(text, error);
  }
  scene_ = std::move(after);
  return reply;
}

}  // namespace tesk::server
