/*
 * Builds the list of ways an object's outputs can be consumed. It gathers each output's name and
 * value type, then collects the registered creators whose quality lies in lo..hi. Each output is
 * paired with every creator connection whose type equals the output's value type.
 */
#include "tesk/objects/accept_list.h"

#include <vector>

namespace Qorn {
namespace {

// Walks the managed objects registered under typeid(VInputCreatorBase) with quality in lo..hi and
// keeps, with their quality, those that cast to VCreatorBase; apply returns true so the traversal
// never stops early.
std::vector<std::pair<int, Tessel::StrongPtr<VCreatorBase>>> Creators(int lo, int hi) {
  struct Collector : VManagedObjectIterator {
    std::vector<std::pair<int, Tessel::StrongPtr<VCreatorBase>>> creators;
    bool apply(int quality, const Tessel::StrongPtr<VManagedObject>& object,
               const std::string&) override {
      if (auto creator = Tessel::DynamicCast<VCreatorBase>(object))
        creators.emplace_back(quality, creator);
      return true;
    }
  } collector;
  VManagedObject::traverse(typeid(VInputCreatorBase), collector, lo, hi);
  return collector.creators;
}

}  // namespace

Tessel::StrongPtr<VAcceptList> VAcceptList::getAcceptors(const Tessel::StrongPtr<VObject>& object,
                                                        int lo, int hi) {
  auto list = Tessel::MakeStrong<VAcceptList>();
  if (!object) return list;
  struct Outputs : VOutputIterator {
    std::vector<std::pair<std::string, const std::type_info*>> outputs;
    bool apply(const std::string& name, const Tessel::StrongPtr<VParameter>& parameter) override {
      outputs.emplace_back(name, &parameter->type());
      return true;
    }
  } outputs;
  object->iterate_outputs(outputs);
  // An object without outputs returns the empty list before the creator registry is walked at all.
  if (outputs.outputs.empty()) return list;
  const auto creators = Creators(lo, hi);
  for (const auto& [name, type] : outputs.outputs)
    for (const auto& [quality, creator] : creators)
      for (const auto& connection : creator->connections())
        if (connection->type() == *type)
          list->acceptions_.push_back(VAcception{Tessel::WeakPtr<VCreatorBase>(creator),
                                                 Tessel::WeakPtr<VConnectionInfo>(connection), name});
  return list;
}

}  // namespace Qorn
