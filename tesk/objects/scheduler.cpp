/*
 * Keeps the global update queue and runs the update step. schedule merges requests for the same
 * object and context into one entry. Under the scene lock, runPending repeatedly takes the due
 * entries and groups them by context in first-seen order. It then rebuilds the consumer graph from
 * the current wiring and updates each group in topological order, for at most kMaxRounds rounds.
 * The thread-local tUpdating stops an object from requeuing itself while it updates or commits,
 * and tCommitted records what this thread's step committed. The queue has its own mutex, so
 * schedule only briefly contends with runPending.
 */
#include "tesk/objects/scheduler.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "tesk/core/scene_lock.h"
#include "tesk/objects/computations.h"
#include "tesk/objects/object.h"

namespace Qorn {
namespace {

using Clock = std::chrono::steady_clock;

// The object is held weakly, so a queued entry does not keep a removed object alive.
struct Entry {
  Tessel::WeakPtr<VObject> object;
  Tessel::StrongPtr<ValuePool> context;
  Clock::time_point due;
  bool propagate;
};

struct Queue {
  std::mutex mutex;
  std::vector<Entry> entries;
};

Queue& TheQueue() {
  static Queue* queue = new Queue;  // never destroyed: objects may schedule at exit
  return *queue;
}

// The object whose update runs on this thread: what it publishes while
// updating does not queue it again (its consumers follow it in the same pass).
thread_local const VObject* tUpdating = nullptr;
// What this thread's update step committed so far.
thread_local std::vector<const VObject*> tCommitted;

// A null context maps to key 0; contexts are compared only by this key.
uint64_t ContextKey(const Tessel::StrongPtr<ValuePool>& context) {
  return context ? context->id() : 0;
}

std::vector<Entry> TakeDueEntries() {
  Queue& queue = TheQueue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  const Clock::time_point now = Clock::now();
  std::vector<Entry> due;
  // Due entries are moved out and erased in the same pass; entries due later stay queued.
  std::erase_if(queue.entries, [&](Entry& entry) {
    if (entry.due > now) return false;
    due.push_back(std::move(entry));
    return true;
  });
  return due;
}

struct SceneGraph {
  std::vector<Tessel::StrongPtr<VObject>> objects;  // registration order
  std::map<const VObject*, size_t> index;
  // One consumer entry is pushed per fed slot, so a source feeding two slots of one object lists
  // that object twice.
  std::map<const VObject*, std::vector<const VObject*>> consumers;
};

SceneGraph BuildGraph() {
  struct Collector : VManagedObjectIterator {
    SceneGraph graph;
    bool apply(int, const Tessel::StrongPtr<VManagedObject>& object, const std::string&) override {
      if (auto scene = Tessel::DynamicCast<VObject>(object)) {
        graph.index[scene.get()] = graph.objects.size();
        graph.objects.push_back(scene);
      }
      return true;
    }
  } collector;
  VManagedObject::traverse(typeid(VObject), collector, std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
  SceneGraph& graph = collector.graph;
  for (const auto& object : graph.objects)
    object->iterate_inputs([&](const Tessel::StrongPtr<VSlot>& slot) {
      // Unfed slots and removed sources yield no owner, so they add no edge.
      if (auto source = slot->getExternalOwner()) graph.consumers[source.get()].push_back(object.get());
      return true;
    });
  return std::move(graph);
}

// The scheduled objects of one context and everything downstream of those
// that propagate, sources before consumers, ties in registration order.
std::vector<const VObject*> UpdateOrder(const SceneGraph& graph,
                                        const std::vector<const Entry*>& entries) {
  std::set<const VObject*> affected;
  std::vector<const VObject*> pending;
  for (const Entry* entry : entries) {
    const VObject* object = entry->object.unsafeGet();
    // The raw pointer is looked up in the freshly built graph; a removed object is not there.
    if (!graph.index.count(object)) continue;  // removed meanwhile
    affected.insert(object);
    // Only propagating entries spread downstream; the others update just themselves.
    if (entry->propagate) pending.push_back(object);
  }
  std::set<const VObject*> expanded;
  while (!pending.empty()) {
    const VObject* object = pending.back();
    pending.pop_back();
    if (!expanded.insert(object).second) continue;
    auto consumers = graph.consumers.find(object);
    if (consumers == graph.consumers.end()) continue;
    for (const VObject* consumer : consumers->second) {
      affected.insert(consumer);
      pending.push_back(consumer);
    }
  }
  // Incoming counts only edges between affected objects, counting duplicate slot edges, which the
  // release loop decrements the same number of times.
  std::map<const VObject*, int> incoming;
  for (const VObject* object : affected) incoming[object];
  for (const VObject* object : affected) {
    auto consumers = graph.consumers.find(object);
    if (consumers == graph.consumers.end()) continue;
    for (const VObject* consumer : consumers->second)
      if (affected.count(consumer)) ++incoming[consumer];
  }
  // For example, if A feeds B and C and A is scheduled with propagate, A goes first, then B and C
  // in registration order.
  auto byRegistration = [&](const VObject* a, const VObject* b) {
    return graph.index.at(a) < graph.index.at(b);
  };
  std::set<const VObject*, decltype(byRegistration)> ready(byRegistration);
  for (const auto& [object, count] : incoming)
    if (count == 0) ready.insert(object);
  std::vector<const VObject*> order;
  while (!ready.empty()) {
    const VObject* object = *ready.begin();
    ready.erase(ready.begin());
    order.push_back(object);
    auto consumers = graph.consumers.find(object);
    if (consumers == graph.consumers.end()) continue;
    for (const VObject* consumer : consumers->second)
      if (affected.count(consumer) && --incoming[consumer] == 0) ready.insert(consumer);
  }
  return order;
}

}  // namespace

void VScheduler::schedule(const Tessel::StrongPtr<VObject>& object, double delay,
                          const Tessel::StrongPtr<ValuePool>& context, bool propagate) {
  // Null objects and the object currently updating on this thread are ignored.
  if (!object || object.get() == tUpdating) return;
  // A negative delay counts as 0; a delay of 0.5 makes the entry due 500 ms from now.
  const Clock::time_point due =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(delay > 0 ? delay : 0));
  Queue& queue = TheQueue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  for (Entry& entry : queue.entries) {
    if (entry.object.unsafeGet() != object.get() || ContextKey(entry.context) != ContextKey(context))
      continue;
    // For example, an entry due in 1 s without propagate, rescheduled with delay 0 and propagate,
    // becomes one entry due now that propagates.
    entry.due = std::min(entry.due, due);
    entry.propagate = entry.propagate || propagate;
    return;
  }
  queue.entries.push_back(Entry{Tessel::WeakPtr<VObject>(object), context, due, propagate});
}

namespace {

// While an object updates or commits, what it publishes does not queue it again.
struct UpdatingScope {
  explicit UpdatingScope(const VObject* object) { tUpdating = object; }
  ~UpdatingScope() { tUpdating = nullptr; }
};

// Updates one object through context. A computation it returns runs with the
// scene lock released (lock holds it once on entry and on return), and its
// commit under the lock again, unless the object left the scene meanwhile.
void RunObjectUpdate(const Tessel::StrongPtr<VObject>& object, const Tessel::StrongPtr<ValuePool>& context,
                     std::unique_lock<std::recursive_mutex>& lock) {
  // The step stays whole while nothing else computes the object.
  if (!Computations::tryClaim(object.get())) {
    // Another thread is computing this object; the scene lock is released while waiting because
    // that thread must take it again to commit.
    lock.unlock();
    Computations::claim(object.get());
    lock.lock();
  }
  struct Claimed {
    const VObject* object;
    // Releases the claim on every return path, including the early ones.
    ~Claimed() { Computations::release(object); }
  } claimed{object.get()};
  UpdateComputation computation;
  {
    UpdatingScope updating(object.get());
    computation = object->runUpdate(context);
  }
  // No computation means update already changed the scene under the lock, so the object counts as
  // committed now.
  if (!computation) {
    tCommitted.push_back(object.get());
    return;
  }
  lock.unlock();
  UpdateCommit commit = Computations::run(object.get(), computation);
  lock.lock();
  // The commit is dropped if the computation gave none or the object was removed while the lock
  // was free.
  if (!commit || object->isRemoved()) return;
  UpdatingScope committing(object.get());
  commit();
  tCommitted.push_back(object.get());
}

}  // namespace

size_t VScheduler::runPending() {
  std::unique_lock<std::recursive_mutex> lock(SceneMutex());
  // Cleared at the start, so lastStepCommitted reflects only this step on this thread.
  tCommitted.clear();
  size_t updates = 0;
  // Schedules made during a round are taken in the next round; after kMaxRounds, whatever is
  // queued waits for the next call.
  for (int round = 0; round < kMaxRounds; ++round) {
    std::vector<Entry> due = TakeDueEntries();
    if (due.empty()) break;
    // Contexts in the order they were first scheduled.
    std::vector<uint64_t> contextOrder;
    std::map<uint64_t, std::vector<const Entry*>> byContext;
    for (const Entry& entry : due) {
      auto& group = byContext[ContextKey(entry.context)];
      if (group.empty()) contextOrder.push_back(ContextKey(entry.context));
      group.push_back(&entry);
    }
    // Rebuilt each round because updates may rewire or remove objects; its strong pointers keep
    // the round's objects alive.
    const SceneGraph graph = BuildGraph();
    for (uint64_t key : contextOrder) {
      const auto& entries = byContext[key];
      // Every entry in a group shares the key, so the first entry's context stands for the group.
      const Tessel::StrongPtr<ValuePool>& context = entries.front()->context;
      for (const VObject* object : UpdateOrder(graph, entries)) {
        RunObjectUpdate(graph.objects[graph.index.at(object)], context, lock);
        // Counts every object update run, including those whose commit was dropped.
        ++updates;
      }
    }
  }
  return updates;
}

size_t VScheduler::pendingCount() {
  Queue& queue = TheQueue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  return queue.entries.size();
}

void VScheduler::unschedule(const VObject* object) {
  Queue& queue = TheQueue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  // Removes the object's entries for every context key.
  std::erase_if(queue.entries, [object](const Entry& entry) { return entry.object.unsafeGet() == object; });
}

// Returns a copy of the calling thread's list.
std::vector<const VObject*> VScheduler::lastStepCommitted() { return tCommitted; }

}  // namespace Qorn
