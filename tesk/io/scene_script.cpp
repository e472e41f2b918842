#include "tesk/io/scene_script.h"

#include <limits>
#include <set>
#include <vector>

#include "tesk/io/script_text.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/render/viewer.h"

namespace Qorn::io {
namespace {

// The viewers' value contexts, each once: the only contexts a fresh process
// recreates (by creating the viewers), so the only ones worth writing.
std::vector<Tessel::StrongPtr<ValuePool>> ViewerContexts(const std::vector<Tessel::StrongPtr<VObject>>& objects) {
  std::vector<Tessel::StrongPtr<ValuePool>> pools;
  std::set<uint64_t> seen;
  for (const auto& object : objects)
    if (auto viewer = Tessel::DynamicCast<Viewer>(object))
      if (auto pool = viewer->valuePool(); pool && seen.insert(pool->id()).second) pools.push_back(pool);
  return pools;
}

// A value as a script writes it: bare when it is one plain run of visible
// bytes, quoted otherwise.
std::string ScriptValue(const std::string& text) {
  bool bare = !text.empty() && text.front() != '"';
  for (char c : text) bare = bare && static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
  return bare ? text : QuoteScriptString(text);
}

std::string Target(const VObject& object, const std::string& input) {
  return ScriptName(object.name()) + '.' + ScriptName(input);
}

void WriteValues(const VObject& object, const std::vector<Tessel::StrongPtr<ValuePool>>& pools, std::string& script) {
  std::set<std::string> written;
  object.iterate_inputs([&](const Tessel::StrongPtr<VSlot>& slot) {
    // Inputs that share a name cannot be told apart in a script; the first is the one it reaches.
    if (slot->isFed() || !written.insert(slot->name()).second) return true;
    auto parameter = slot->ownParameter();
    if (parameter->isAction() || !parameter->getValue({})->hasTextForm()) return true;
    const std::string target = Target(object, slot->name());
    // A setting the host derives until it is set stays unset in the script,
    // or the replayed scene would freeze what was only derived.
    const bool derived = parameter->properties().getValue(kDerivedUntilSet) != nullptr;
    if (!derived || !parameter->isUnwritten({}))
      script += target + " = " + ScriptValue(parameter->getValueAsText({})) + '\n';
    if (!parameter->isContextScoped()) return true;
    for (const auto& pool : pools)
      if (parameter->getLocalValue(pool, "", false) && (!derived || !parameter->isUnwritten(pool)))
        script += "{" + QuoteScriptString(pool->name()) + "} " + target + " = " +
                  ScriptValue(parameter->getValueAsText(pool)) + '\n';
    return true;
  });
}

}  // namespace

std::string SceneScript() {
  const std::vector<Tessel::StrongPtr<VObject>> objects = SceneObjects();
  const std::vector<Tessel::StrongPtr<ValuePool>> pools = ViewerContexts(objects);

  std::vector<Tessel::StrongPtr<VObject>> rebuilt;
  std::set<const VObject*> rebuiltSet;
  std::string script = "# Tesk scene script: start the program with this file to rebuild the scene.\n";
  std::string unbuildable;
  for (const auto& object : objects) {
    if (object->creator().lock()) {
      rebuilt.push_back(object);
      rebuiltSet.insert(object.get());
    } else {
      unbuildable += "# " + ScriptName(object->name()) + " was not made by a creator and cannot be rebuilt\n";
    }
  }
  script += unbuildable;

  script += "\n# DELETE IF EXISTS\n";
  for (const auto& object : rebuilt) {
    auto creator = object->creator().lock();
    script += "<> " + ScriptName(object->name()) + " = new " + ScriptName(creator->name()) + '\n';
  }

  script += "\n# Values\n";
  for (const auto& object : rebuilt) WriteValues(*object, pools, script);

  script += "\n# Connections\n";
  for (const auto& object : rebuilt)
    object->iterate_inputs([&](const Tessel::StrongPtr<VSlot>& slot) {
      auto source = slot->getExternalOwner();
      if (source && rebuiltSet.count(source.get()))
        script += Target(*object, slot->name()) + " <- " + Target(*source, slot->sourceOutputName()) + '\n';
      return true;
    });
  return script;
}

}  // namespace Qorn::io
