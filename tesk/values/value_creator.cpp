/*
 * Keeps two process-wide registries: one of value factories and one of parameter factories. Each
 * is a map from type name to factory guarded by its own mutex. Registering replaces an earlier
 * entry of the same name. create copies the factory out under the lock and calls it afterwards,
 * returning an empty pointer when none is registered.
 */
#include "tesk/values/value_creator.h"

#include <map>
#include <mutex>

namespace Qorn {
namespace {

template <class Factory>
struct FactoryTable {
  std::mutex mutex;
  std::map<std::string, Factory> byType;

  void add(const std::string& typeName, Factory factory) {
    std::lock_guard<std::mutex> lock(mutex);
    // operator[] overwrites, so registering a name twice keeps only the later factory.
    byType[typeName] = std::move(factory);
  }
  bool remove(const std::string& typeName) {
    std::lock_guard<std::mutex> lock(mutex);
    return byType.erase(typeName) > 0;
  }
  bool has(const std::string& typeName) {
    std::lock_guard<std::mutex> lock(mutex);
    return byType.count(typeName) > 0;
  }
  // A copy, so the factory runs without the lock.
  Factory get(const std::string& typeName) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = byType.find(typeName);
    // A default-constructed std::function is empty, which create reads as "not registered".
    return found == byType.end() ? Factory() : found->second;
  }
};

FactoryTable<VValueCreator::Factory>& ValueFactories() {
  // Never deleted, so the table has no destructor that static destruction could run before late
  // unregister calls.
  static auto* table = new FactoryTable<VValueCreator::Factory>;  // outlives unload hooks
  return *table;
}

FactoryTable<TypedSlotCreator::Factory>& SlotFactories() {
  static auto* table = new FactoryTable<TypedSlotCreator::Factory>;
  return *table;
}

}  // namespace

void VValueCreator::registerCreator(const std::string& typeName, Factory factory) {
  ValueFactories().add(typeName, std::move(factory));
}

bool VValueCreator::unregisterCreator(const std::string& typeName) {
  return ValueFactories().remove(typeName);
}

bool VValueCreator::hasCreator(const std::string& typeName) {
  return ValueFactories().has(typeName);
}

Tessel::StrongPtr<VValueBase> VValueCreator::create(const std::string& typeName) {
  Factory factory = ValueFactories().get(typeName);
  // An empty factory is not called; the caller gets an empty pointer instead.
  return factory ? factory() : Tessel::StrongPtr<VValueBase>();
}

void TypedSlotCreator::registerTypedSlotCreator(const std::string& typeName, Factory factory) {
  SlotFactories().add(typeName, std::move(factory));
}

bool TypedSlotCreator::unregisterTypedSlotCreator(const std::string& typeName) {
  return SlotFactories().remove(typeName);
}

bool TypedSlotCreator::hasTypedSlotCreator(const std::string& typeName) {
  return SlotFactories().has(typeName);
}

Tessel::StrongPtr<VParameter> TypedSlotCreator::create(const std::string& typeName,
                                                      const std::string& inputName) {
  Factory factory = SlotFactories().get(typeName);
  return factory ? factory(inputName) : Tessel::StrongPtr<VParameter>();
}

}  // namespace Qorn
