/*
 * Schedules an object's first update, with no delay, once published.
 */
#include "tesk/catalogue/computed_object.h"

#include "tesk/objects/scheduler.h"

namespace Qorn {

void ComputedObject::published() { VScheduler::schedule(Tessel::StrongPtr<VObject>(this), 0.0, {}); }

}  // namespace Qorn
