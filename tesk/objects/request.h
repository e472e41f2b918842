#pragma once

#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// A request to update an object through a context. With propagate, the
// objects downstream of it (fed by its outputs, directly or not) update after
// it in the same step; without, only the object itself.
struct VRequest {
  VRequest(Tessel::StrongPtr<ValuePool> context, bool propagate)
      : context(std::move(context)), propagate(propagate) {}

  Tessel::StrongPtr<ValuePool> context;
  bool propagate;
};

}  // namespace Qorn
