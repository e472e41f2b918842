#pragma once

#include <cstddef>
#include <vector>

#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

class VObject;

// The host's update queue. Changes schedule objects; the update step
// (runPending) brings the scene up to date: per context, it updates every
// scheduled object and, downstream of those that propagate, every object fed
// by them directly or not, each once, sources before consumers.
//
// Thread-safe. runPending runs updates under the scene lock, except the
// computations of long updates (see VObject::prepareUpdate), which run with
// it released while other threads read the committed scene; one object is
// computed by one thread at a time. Do not call it while holding the scene
// lock. A change made by an update schedules its objects for the next round
// of the same step (up to kMaxRounds rounds; what is left then waits for the
// next step). When the work is cancelled (WorkCancelled), the step ends there:
// the objects not yet updated keep their outputs.
class VScheduler {
 public:
  static constexpr int kMaxRounds = 16;

  // Queues object for an update through context after delay seconds (0: on
  // the next step). Queuing an object that is already queued for that
  // context keeps one entry (the earlier due time).
  static void schedule(const Tessel::StrongPtr<VObject>& object, double delay,
                       const Tessel::StrongPtr<ValuePool>& context, bool propagate = true);
  // The update step. Returns the number of object updates it ran.
  static size_t runPending();
  // The number of queued entries (due or not).
  static size_t pendingCount();

  // Drops object's queued updates, in every context: what it shows is
  // already computed from its inputs as they stand (a cancelled change that
  // was taken back queued it again).
  static void unschedule(const VObject* object);
  // The objects whose updates the calling thread's last update step
  // committed, in order: after a cancelled step, the ones whose outputs
  // came from the inputs of the change that was cancelled.
  static std::vector<const VObject*> lastStepCommitted();
};

}  // namespace Qorn
