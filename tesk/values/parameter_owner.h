#pragma once

#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// The object a parameter belongs to, as the parameter sees it. Scene objects
// (objects/object.h) are the owners; they build on values, so a parameter
// reaches its owner only through this.
class VParameterOwner : public Tessel::ReferenceBase<VParameterOwner> {
 public:
  ~VParameterOwner() override = default;

  // True once the owner has left the scene: its parameters then refuse writes.
  virtual bool isRemoved() const = 0;
  // Queues the owner to update through context, after one of its parameters
  // changed there.
  virtual void scheduleUpdate(const Tessel::StrongPtr<ValuePool>& context) = 0;
};

}  // namespace Qorn
