/*
 * Tracks which objects are being computed in one process-wide map under one mutex, along with the
 * last progress each reported. claim, tryClaim and release add and remove entries, and release
 * wakes every waiter. run routes a computation's progress through SharedProgress into that map.
 * waitFor polls the map for the given objects and everything upstream of them, relaying progress
 * to its own monitor and ending on cancellation.
 */
#include "tesk/objects/computations.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tesk/core/work_monitor.h"
#include "tesk/objects/object.h"

namespace Qorn {
namespace {

struct Heard {
  double done = 0;
  double total = 0;
  std::string message;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<const VObject*, Heard> computing;  // the claimed objects, with their last progress
};

State& TheState() {
  static State* state = new State;  // never destroyed: updates may run at exit
  return *state;
}

// Passes a computation's progress on to the monitor of the thread that runs
// it and keeps the last report for the threads that wait for the object.
class SharedProgress : public WorkMonitor {
 public:
  SharedProgress(const VObject* object, WorkMonitor* runner) : object_(object), runner_(runner) {}

  // Forwards to the running thread's monitor first, then records the report only while the object
  // is still in the map, so a run on an unclaimed object leaves the map unchanged.
  void progress(double done, double total, const std::string& message) override {
    if (runner_) runner_->progress(done, total, message);
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto heard = state.computing.find(object_);
    if (heard != state.computing.end()) heard->second = Heard{done, total, message};
  }
  bool cancelled() const override { return runner_ && runner_->cancelled(); }

 private:
  const VObject* object_;
  WorkMonitor* runner_;
};

// Depth-first walk from each object through its input slots to their external owners; the set both
// collects the result and stops revisits, so shared or cyclic upstreams are visited once and null
// pointers are skipped.
std::set<const VObject*> WithUpstream(const std::vector<Tessel::StrongPtr<VObject>>& objects) {
  std::set<const VObject*> found;
  std::vector<Tessel::StrongPtr<VObject>> pending = objects;
  while (!pending.empty()) {
    Tessel::StrongPtr<VObject> object = std::move(pending.back());
    pending.pop_back();
    if (!object || !found.insert(object.get()).second) continue;
    object->iterate_inputs([&](const Tessel::StrongPtr<VSlot>& slot) {
      if (auto source = slot->getExternalOwner()) pending.push_back(source);
      return true;
    });
  }
  return found;
}

// How often a waiter passes on what it heard, and checks whether it was cancelled.
constexpr std::chrono::milliseconds kWaiterInterval{50};

}  // namespace

void Computations::claim(const VObject* object) {
  State& state = TheState();
  std::unique_lock<std::mutex> lock(state.mutex);
  // Blocks until no entry for object remains; release's notify_all wakes this check.
  state.changed.wait(lock, [&] { return !state.computing.count(object); });
  state.computing.emplace(object, Heard{});
}

bool Computations::tryClaim(const VObject* object) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.computing.emplace(object, Heard{}).second;
}

void Computations::release(const VObject* object) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.computing.erase(object);
  state.changed.notify_all();
}

UpdateCommit Computations::run(const VObject* object, const UpdateComputation& computation) {
  SharedProgress shared(object, CurrentWork());
  WorkScope scope(&shared);
  return computation();
}

void Computations::waitFor(const std::vector<Tessel::StrongPtr<VObject>>& objects) {
  const std::set<const VObject*> watched = WithUpstream(objects);
  WorkMonitor* waiter = CurrentWork();
  State& state = TheState();
  std::unique_lock<std::mutex> lock(state.mutex);
  for (;;) {
    const Heard* busy = nullptr;
    // When several watched objects are busy, the last one in map (pointer) order supplies the
    // progress that is relayed.
    for (const auto& [object, heard] : state.computing)
      if (watched.count(object)) busy = &heard;
    if (!busy) return;
    if (waiter) {
      // Copies the report and drops the lock so the monitor calls run without holding the mutex
      // that SharedProgress::progress also takes.
      const Heard heard = *busy;
      lock.unlock();
      if (waiter->cancelled()) throw WorkCancelled();
      if (!heard.message.empty()) waiter->progress(heard.done, heard.total, "waiting: " + heard.message);
      lock.lock();
    }
    // A timed wait, so cancellation and progress are rechecked every kWaiterInterval even when no
    // release notifies.
    state.changed.wait_for(lock, kWaiterInterval);
  }
}

}  // namespace Qorn
