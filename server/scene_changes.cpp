#include "server/scene_changes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "mcp/endpoint/tool_catalog.h"
#include "mcp/json/json_value.h"
#include "server/journal/scene_diff.h"
#include "server/log.h"
#include "tesk/core/scene_lock.h"
#include "tesk/core/work_monitor.h"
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

using Lines = std::map<std::string, std::string>;

std::optional<std::string> LineOf(const Lines& lines, const std::string& key) {
  auto found = lines.find(key);
  if (found == lines.end()) return std::nullopt;
  return found->second;
}

// The keys whose line (or absence) the message changed and the scene still
// has as the message left it, in the order replaying them must keep.
std::vector<std::string> KeysToTakeBack(const Lines& was, const std::vector<std::string>& was_order,
                                        const Lines& is, const std::vector<std::string>& is_order,
                                        const Lines& now) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (const std::vector<std::string>* order : {&was_order, &is_order}) {
    for (const std::string& key : *order) {
      if (!seen.insert(key).second) continue;
      const std::optional<std::string> left = LineOf(is, key);
      if (LineOf(was, key) != left && LineOf(now, key) == left) keys.push_back(key);
    }
  }
  return keys;
}

// Whether key ('[{"Context"} ]Object.Input') names an input of the object
// whose script name is name.
bool IsKeyOf(const std::string& key, const std::string& name) {
  return key.compare(ContextPrefixLength(key), name.size() + 1, name + '.') == 0;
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

std::string CurrentSceneScript() {
  Qorn::SceneLock lock(Qorn::SceneMutex());
  return Qorn::io::SceneScript();
}

std::mutex& ChangeMutex() {
  static std::mutex mutex;
  return mutex;
}

void RollBackChange(const std::string& before, const std::string& applied) {
  std::lock_guard<std::mutex> changing(ChangeMutex());
  Qorn::SceneLock lock(Qorn::SceneMutex());
  const SceneStatements was = SplitSceneScript(before);
  const SceneStatements is = SplitSceneScript(applied);
  const SceneStatements now = SplitSceneScript(Qorn::io::SceneScript());
  const std::set<std::string> old_objects(was.objects.begin(), was.objects.end());
  const std::set<std::string> made_objects(is.objects.begin(), is.objects.end());
  const std::set<std::string> live_objects(now.objects.begin(), now.objects.end());
  const std::vector<std::string> values = KeysToTakeBack(was.values, was.value_order, is.values, is.value_order,
                                                         now.values);
  const std::vector<std::string> connections =
      KeysToTakeBack(was.connections, was.connection_order, is.connections, is.connection_order, now.connections);

  std::string script = "# DELETE IF EXISTS\n";
  for (const std::string& line : was.objects)
    if (!made_objects.count(line) && !live_objects.count(line)) script += line + '\n';
  for (const std::string& target : values) {
    if (std::optional<std::string> line = LineOf(was.values, target)) {
      script += *line + '\n';
      continue;
    }
    // A context that got a copy of its own keeps it, with the global value it read before.
    const size_t prefix = ContextPrefixLength(target);
    if (std::optional<std::string> global = LineOf(was.values, target.substr(prefix)); global && prefix > 0)
      script += target.substr(0, prefix) + *global + '\n';
  }
  std::set<std::string> to_cut;
  for (const std::string& input : connections) {
    if (std::optional<std::string> line = LineOf(was.connections, input)) script += *line + '\n';
    else to_cut.insert(input);
  }

  // What the step committed was computed from the change, and must be computed again.
  const std::vector<const Qorn::VObject*> committed = Qorn::VScheduler::lastStepCommitted();
  std::vector<Tessel::StrongPtr<Qorn::VObject>> settled;
  for (const auto& object : Qorn::SceneObjects()) {
    auto creator = object->creator().lock();
    const std::string line = creator ? CreationLine(*object, *creator) : "";
    if (made_objects.count(line) && !old_objects.count(line)) {
      object->remove();
      continue;
    }
    const std::string name = Qorn::io::ScriptName(object->name());
    object->iterate_inputs([&](const Tessel::StrongPtr<Qorn::VSlot>& slot) {
      if (to_cut.count(name + '.' + Qorn::io::ScriptName(slot->name()))) object->mkUniqueParameterInput(slot->name());
      return true;
    });
    const auto touched = [&name](const std::string& key) { return IsKeyOf(key, name); };
    const bool restored = std::any_of(values.begin(), values.end(), touched) ||
                          std::any_of(connections.begin(), connections.end(), touched);
    if (restored && std::find(committed.begin(), committed.end(), object.get()) == committed.end())
      settled.push_back(object);
  }
  std::vector<std::string> errors;
  Qorn::RunScript("rollback", script, errors);
  for (const std::string& error : errors) Log(LogLevel::Warning, "taking a change back: " + error);
  for (const auto& object : settled) Qorn::VScheduler::unschedule(object.get());
}

void SceneChanges::Start(const std::string& scene_script) { scene_ = scene_script; }

void SceneChanges::Listen(Listener listener, std::function<bool()> wanted) {
  listeners_.push_back({std::move(listener), std::move(wanted)});
}

std::string SceneChanges::Answer(const std::string& text, const ChangingHandler& answer) {
  AppliedChange change;
  const bool any_wanted = std::any_of(listeners_.begin(), listeners_.end(),
                                      [](const Registered& registered) { return !registered.wanted || registered.wanted(); });
  if (!any_wanted || !MayChangeScene(text)) return answer(text, change);
  // The message runs, computation and all, without holding up other
  // clients' changes: each one records what changed since the record before
  // it, whoever changed it, so the records follow the scene change by change.
  std::string reply = answer(text, change);
  std::lock_guard<std::mutex> lock(mutex_);
  std::string after = CurrentSceneScript();
  if (after == scene_) return reply;
  for (const Registered& registered : listeners_) {
    std::string error;
    if (registered.wanted && !registered.wanted()) continue;
    if (registered.listener(scene_, after, error)) continue;
    Log(LogLevel::Error, "a change was refused and undone: " + error);
    // Only this message's change is undone; other clients' changes that
    // are not recorded yet stay, and are recorded with their messages.
    RollBackChange(change.before, change.applied);
    Qorn::WorkScope unmonitored(nullptr);
    Qorn::VScheduler::runPending();
    scene_ = CurrentSceneScript();
    return InternalErrorReply(text, error);
  }
  scene_ = std::move(after);
  return reply;
}

}  // namespace tesk::server
