#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "tesk/core/reference.h"

namespace Qorn {

class ValuePool;
class VParameter;

// A button: the value of an action input (Tessel::StrongPtr<VAction>). Firing
// it counts a firing; every object whose input holds this action runs its
// handler once on the next scene update (see VObject::actionFired). Inputs
// wired to one another share one action, so firing it runs every handler.
class VAction : public Tessel::ReferenceBase<VAction> {
 public:
  VAction();

  // Counts a firing and schedules the owner of parameter (when given) to
  // update through context.
  void emitAction(const Tessel::StrongPtr<ValuePool>& context,
                  const Tessel::StrongPtr<VParameter>& parameter);

  // Firings in all contexts together.
  uint64_t firedCount() const { return fired_.load(std::memory_order_acquire); }
  // Firings through context: each context's update runs the handlers for
  // its own firings, however many contexts fired before the update.
  uint64_t firedCount(const Tessel::StrongPtr<ValuePool>& context) const;
  // Identifies the action among all actions made in this process.
  uint64_t id() const { return id_; }

 private:
  const uint64_t id_;
  std::atomic<uint64_t> fired_{0};
  mutable std::mutex mutex_;
  std::map<uint64_t, uint64_t> firedByContext_;  // by ValuePool::id(), 0 for the global context
};

}  // namespace Qorn
