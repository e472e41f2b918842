#pragma once

#include <atomic>
#include <cstdint>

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

  uint64_t firedCount() const { return fired_.load(std::memory_order_acquire); }
  // Identifies the action among all actions made in this process.
  uint64_t id() const { return id_; }

 private:
  const uint64_t id_;
  std::atomic<uint64_t> fired_{0};
};

}  // namespace Qorn
