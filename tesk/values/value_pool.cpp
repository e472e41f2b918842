/*
 * Keeps one process-wide table under a single mutex: pool names mapped to weak pointers, per-name
 * suffix counters and the next id. create picks a free name and registers the new pool. The
 * destructor and withdrawName remove the name only while it still points at this pool.
 */
#include "tesk/values/value_pool.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace Qorn {
namespace {

struct PoolTable {
  std::mutex mutex;
  std::unordered_map<std::string, Tessel::WeakPtr<ValuePool>> byName;
  std::unordered_map<std::string, unsigned long> nextSuffix;
  uint64_t nextId = 1;
};

PoolTable& Pools() {
  static PoolTable* table = new PoolTable;  // never destroyed: pools may die at exit
  return *table;
}

}  // namespace

Tessel::StrongPtr<ValuePool> ValuePool::create(const std::string& proposedName) {
  PoolTable& table = Pools();
  std::lock_guard<std::mutex> lock(table.mutex);
  std::string name = proposedName;
  if (table.byName.count(name)) {
    // The counter persists per proposed name. When "View" is taken, "View1" is tried first, and
    // later collisions continue from the last suffix rather than starting again at 1.
    unsigned long& suffix = table.nextSuffix[proposedName];
    if (suffix == 0) suffix = 1;
    do {
      name = proposedName + std::to_string(suffix++);
    } while (table.byName.count(name));
  }
  // Ids start at 1 and only grow, so no two pools in a process share one.
  Tessel::StrongPtr<ValuePool> pool(new ValuePool(name, table.nextId++));
  table.byName.emplace(name, Tessel::WeakPtr<ValuePool>(pool));
  return pool;
}

Tessel::WeakPtr<ValuePool> ValuePool::findValuePool(const std::string& name) {
  PoolTable& table = Pools();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.byName.find(name);
  return found == table.byName.end() ? Tessel::WeakPtr<ValuePool>() : found->second;
}

namespace {

// Drops name from the table while it still names pool (a withdrawn name may
// belong to another pool by now).
void ForgetName(const std::string& name, const ValuePool* pool) {
  PoolTable& table = Pools();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.byName.find(name);
  // Compares raw addresses, so the check also works from the destructor. It leaves a name that a
  // newer pool has since taken.
  if (found != table.byName.end() && found->second.unsafeGet() == pool) table.byName.erase(found);
}

}  // namespace

void ValuePool::withdrawName() { ForgetName(name_, this); }

ValuePool::~ValuePool() { ForgetName(name_, this); }

}  // namespace Qorn
