/*
 * Counts an action's firings, both overall and per value context, and wakes the owner of the
 * parameter that fired it. Ids come from one process-wide counter that starts at 1.
 */
#include "tesk/values/action.h"

#include "tesk/values/parameter.h"
#include "tesk/values/value_pool.h"

namespace Qorn {
namespace {

uint64_t ContextKey(const Tessel::StrongPtr<ValuePool>& context) { return context ? context->id() : 0; }

uint64_t NextActionId() {
  static std::atomic<uint64_t> next{1};
  // fetch_add gives each action a distinct id even across threads. Relaxed order is enough because
  // nothing else is ordered by it.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

VAction::VAction() : id_(NextActionId()) {}

void VAction::emitAction(const Tessel::StrongPtr<ValuePool>& context,
                         const Tessel::StrongPtr<VParameter>& parameter) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++firedByContext_[ContextKey(context)];
  }
  fired_.fetch_add(1, std::memory_order_acq_rel);
  if (!parameter) return;
  // The owner is scheduled only after both counts have risen.
  if (auto owner = parameter->owner()) owner->scheduleUpdate(context);
}

uint64_t VAction::firedCount(const Tessel::StrongPtr<ValuePool>& context) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = firedByContext_.find(ContextKey(context));
  return found == firedByContext_.end() ? 0 : found->second;
}

}  // namespace Qorn
