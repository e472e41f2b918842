#pragma once

#include "tesk/data/bounding_box.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// The box around everything drawn by the viewers that use context (every
// viewer for the global context), read through context; empty when they
// draw nothing. Thread-safe.
data::BoundingBox DrawnSceneBounds(const Tessel::StrongPtr<ValuePool>& context);

}  // namespace Qorn
