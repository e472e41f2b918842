// An example tool-provider plug-in: adds the tool "count_objects_by_type",
// which tells an agent how many objects of each kind the live scene holds.
//
// Build it as a shared library against tesk::mcp and tesk::host; the host (or
// `tesk-mcp --plugin PATH`) loads it and calls tesk_plugin_load, and calls
// tesk_plugin_unload before unloading it.

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "mcp/endpoint/tool_declaration.h"
#include "mcp/endpoint/tool_provider.h"
#include "mcp/endpoint/tool_registry.h"
#include "mcp/tools/handles.h"
#include "tesk/core/managed_object.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"

namespace {

using Qorn::mcp::VMCPJsonValue;

constexpr const char* kRegistryKey = "example.count_objects_by_type";
constexpr const char* kToolName = "count_objects_by_type";
constexpr const char* kNoCreator = "(no creator)";

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The kind of an object as an agent names it: its creator's identifier, or
// the creator's registered name when it has no identifier.
std::string KindOf(const Qorn::VObject& object) {
  Tessel::StrongPtr<Qorn::VCreatorBase> creator = object.creator().lock();
  if (!creator) return kNoCreator;
  return creator->identifier().empty() ? creator->name() : creator->identifier();
}

class KindCollector : public Qorn::VManagedObjectIterator {
 public:
  bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& object, const std::string&) override {
    Tessel::StrongPtr<Qorn::VObject> scene_object = Tessel::DynamicCast<Qorn::VObject>(object);
    if (!scene_object.isLive()) return true;
    handles_by_kind_[KindOf(*scene_object)].push_back(Qorn::mcp::HandleFor(scene_object));
    return true;
  }

  const std::map<std::string, std::vector<std::string>>& handlesByKind() const { return handles_by_kind_; }

 private:
  std::map<std::string, std::vector<std::string>> handles_by_kind_;
};

VMCPJsonValue KindEntry(const std::string& kind, const std::vector<std::string>& handles) {
  VMCPJsonValue objects = VMCPJsonValue::MakeArray();
  for (const std::string& handle : handles) objects.push_back(handle);
  VMCPJsonValue entry = VMCPJsonValue::MakeObject();
  entry["type"] = kind;
  entry["count"] = static_cast<double>(handles.size());
  entry["objects"] = objects;
  return entry;
}

VMCPJsonValue CountObjectsByType(const VMCPJsonValue& args) {
  const std::string filter = Lowered(args["filter"].asString(""));
  KindCollector collector;
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collector, INT_MIN, INT_MAX);

  std::vector<std::pair<std::string, const std::vector<std::string>*>> kinds;
  size_t total = 0;
  for (const auto& [kind, handles] : collector.handlesByKind()) {
    if (Lowered(kind).find(filter) == std::string::npos) continue;
    kinds.emplace_back(kind, &handles);
    total += handles.size();
  }
  // Most common kinds first; equal counts stay in name order.
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const auto& a, const auto& b) { return a.second->size() > b.second->size(); });

  VMCPJsonValue types = VMCPJsonValue::MakeArray();
  for (const auto& [kind, handles] : kinds) types.push_back(KindEntry(kind, *handles));

  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["success"] = true;
  reply["types"] = types;
  reply["count"] = static_cast<double>(kinds.size());
  reply["total"] = static_cast<double>(total);
  if (kinds.empty()) {
    reply["note"] = filter.empty() ? "The scene holds no objects - create_object adds one."
                                   : "No object kind matches '" + args["filter"].asString("") +
                                         "' - call again without 'filter' to see every kind.";
  } else {
    reply["note"] = "Each entry lists the handles of its objects; pass one to describe_object "
                    "for details.";
  }
  return reply;
}

class CountObjectsProvider : public Qorn::mcp::VMCPToolProvider {
 public:
  void Declare(VMCPJsonValue& tools) override {
    VMCPJsonValue properties = VMCPJsonValue::MakeObject();
    properties["filter"] = Qorn::mcp::StringProp(
        "Optional case-insensitive substring of the type (creator identifier) to count, e.g. "
        "\"viewer\". Omit it to count every kind.");
    const VMCPJsonValue declaration = Qorn::mcp::DeclareTool(
        kToolName,
        "Count the objects in the live scene by type (the identifier of the creator that made "
        "each one), most common first, with the handles of each type's objects. A quick census "
        "of a large scene: how many viewers, sources or display modules exist, and which.",
        properties, {});
    // Only reads the scene: clients may run it without asking.
    tools.push_back(Qorn::mcp::AnnotateTool(declaration, "Count objects by type",
                                            {.read_only = true, .idempotent = true}));
  }

  bool Run(const std::string& name, const VMCPJsonValue& args,
           const Tessel::StrongPtr<Qorn::ValuePool>&, VMCPJsonValue& result) override {
    if (name != kToolName) return false;
    result = CountObjectsByType(args);
    return true;
  }
};

}  // namespace

// The plug-in's entry points, looked up by name after dlopen. Load registers
// the provider (returns 0); unload removes it and must be called before the
// library is unloaded, since the registry would otherwise keep code of an
// unloaded library. Both may be called again after each other.
extern "C" __attribute__((visibility("default"))) int tesk_plugin_load() {
  Qorn::mcp::VMCPRegistry::Register(kRegistryKey, Tessel::MakeStrong<CountObjectsProvider>());
  return 0;
}

extern "C" __attribute__((visibility("default"))) void tesk_plugin_unload() {
  Qorn::mcp::VMCPRegistry::Unregister(kRegistryKey);
}
