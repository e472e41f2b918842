/*
 * Implements the process-wide name registry behind VManagedObject. One mutex guards a map from
 * registration type to that type's entries, which are kept in a list in registration order and
 * indexed by name. Registering picks a unique name and stores a strong reference, and
 * unregistering drops that reference outside the lock. Lookups and counts read under the lock,
 * while traversal copies the matching entries and calls the iterator unlocked.
 */
#include "tesk/core/managed_object.h"

#include <list>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Qorn {
namespace {

struct Entry {
  Tessel::StrongPtr<VManagedObject> object;
  std::string name;
  int quality;
};

// The objects of one registration type. The list keeps registration order and
// gives constant-time removal; the map finds an entry by name.
struct TypeRegistry {
  std::list<Entry> order;
  std::unordered_map<std::string, std::list<Entry>::iterator> byName;
  // Per proposed name, the first suffix worth trying next, so that many
  // objects proposed under one name do not rescan the suffixes already used.
  std::unordered_map<std::string, unsigned long> nextSuffix;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::type_index, TypeRegistry> types;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: objects may unregister at exit
  return *registry;
}

std::string UniqueName(TypeRegistry& registry, const std::string& proposed) {
  const std::string base = proposed.empty() ? "Object" : proposed;
  if (!registry.byName.count(base)) return base;
  // The hint starts at 1 and is left one past the last suffix tried. With Sphere and Sphere1
  // taken, Sphere1 is tried and skipped, Sphere2 is returned, and the hint is left at 3 for the
  // next Sphere.
  unsigned long& suffix = registry.nextSuffix[base];
  if (suffix == 0) suffix = 1;
  std::string candidate;
  do {
    candidate = base + std::to_string(suffix++);
  } while (registry.byName.count(candidate));
  return candidate;
}

}  // namespace

std::string VManagedObject::registerObject(const Tessel::StrongPtr<VManagedObject>& object,
                                           const std::type_info& type,
                                           const std::string& proposedName, int quality) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A repeated registration adds no second entry, so an object appears in the registry at most
  // once.
  if (object->registered_.load(std::memory_order_relaxed)) return object->name_;
  TypeRegistry& types = registry.types[std::type_index(type)];
  std::string name = UniqueName(types, proposedName);
  object->name_ = name;
  object->quality_ = quality;
  object->registeredType_ = &type;
  // A list iterator stays valid until its own entry is erased, which is why byName can store it.
  auto position = types.order.insert(types.order.end(), Entry{object, name, quality});
  types.byName.emplace(name, position);
  // This release store pairs with the acquire load in isRegistered, so a thread that sees true
  // also sees the name, quality and type set above.
  object->registered_.store(true, std::memory_order_release);
  return name;
}

bool VManagedObject::unregisterObject() {
  // It is declared before the lock_guard, so it is destroyed after the non-recursive mutex is
  // unlocked. Any destructor that the last release triggers may then use the registry without
  // deadlocking.
  Tessel::StrongPtr<VManagedObject> released;  // dropped after the lock is left
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registered_.load(std::memory_order_relaxed)) return false;
  TypeRegistry& types = registry.types[std::type_index(*registeredType_)];
  auto found = types.byName.find(name_);
  released = std::move(found->second->object);
  types.order.erase(found->second);
  types.byName.erase(found);
  registered_.store(false, std::memory_order_release);
  return true;
}

Tessel::WeakPtr<VManagedObject> VManagedObject::find(const std::type_info& type,
                                                     const std::string& name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto types = registry.types.find(std::type_index(type));
  if (types == registry.types.end()) return {};
  auto found = types->second.byName.find(name);
  if (found == types->second.byName.end()) return {};
  return Tessel::WeakPtr<VManagedObject>(found->second->object);
}

void VManagedObject::traverse(const std::type_info& type, VManagedObjectIterator& it, int lo,
                              int hi) {
  // Each copied entry holds its own strong reference, so visited objects stay alive through apply
  // even if they are unregistered meanwhile.
  std::vector<Entry> snapshot;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto types = registry.types.find(std::type_index(type));
    if (types == registry.types.end()) return;
    snapshot.reserve(types->second.order.size());
    for (const Entry& entry : types->second.order)
      if (entry.quality >= lo && entry.quality <= hi) snapshot.push_back(entry);
  }
  for (const Entry& entry : snapshot)
    if (!it.apply(entry.quality, entry.object, entry.name)) break;
}

size_t VManagedObject::count(const std::type_info& type) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto types = registry.types.find(std::type_index(type));
  return types == registry.types.end() ? 0 : types->second.order.size();
}

}  // namespace Qorn
