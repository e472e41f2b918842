#include "tesk/values/action.h"

#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"
#include "tesk/values/parameter.h"

namespace Qorn {
namespace {

uint64_t NextActionId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

VAction::VAction() : id_(NextActionId()) {}

void VAction::emitAction(const Tessel::StrongPtr<ValuePool>& context,
                         const Tessel::StrongPtr<VParameter>& parameter) {
  fired_.fetch_add(1, std::memory_order_acq_rel);
  if (!parameter) return;
  if (auto owner = parameter->owner()) VScheduler::schedule(owner, 0.0, context);
}

}  // namespace Qorn
