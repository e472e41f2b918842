/*
 * Implements an input slot that owns a parameter of its own. While the slot is fed, it also points
 * at a source object's output parameter, which getParameter returns instead. feed and cut switch
 * between the two under the scene lock. cut copies the source's values into the own parameter so
 * the input keeps its last value. takeFiring tracks action firings per action and context.
 */
#include "tesk/objects/slot.h"

#include "tesk/core/scene_lock.h"
#include "tesk/objects/object.h"

namespace Qorn {

VSlot::VSlot(std::string name, Tessel::StrongPtr<VParameter> ownParameter)
    : name_(std::move(name)), own_(std::move(ownParameter)) {}

std::string VSlot::help() const { return own_->help(); }

const std::type_info& VSlot::type() const { return own_->type(); }

Tessel::StrongPtr<VParameter> VSlot::getParameter() const {
  SceneLock lock(SceneMutex());
  return sourceParameter_ ? sourceParameter_ : own_;
}

Tessel::StrongPtr<VObject> VSlot::getExternalOwner() const {
  SceneLock lock(SceneMutex());
  auto source = source_.lock();
  // A removed source counts as no owner even before its slots are cut.
  if (!source || source->isRemoved()) return {};
  return source;
}

std::string VSlot::sourceOutputName() const {
  SceneLock lock(SceneMutex());
  return sourceParameter_ ? sourceOutput_ : std::string();
}

bool VSlot::isFed() const {
  SceneLock lock(SceneMutex());
  return static_cast<bool>(sourceParameter_);
}

Tessel::StrongPtr<VValueBase> VSlot::getValueBase(
    const Tessel::StrongPtr<ValuePool>& context) const {
  return getParameter()->getValue(context);
}

void VSlot::feed(VObject* source, const std::string& output,
                 Tessel::StrongPtr<VParameter> parameter) {
  SceneLock lock(SceneMutex());
  source_ = Tessel::WeakPtr<VObject>(source);
  sourceOutput_ = output;
  sourceParameter_ = std::move(parameter);
}

void VSlot::cut() {
  SceneLock lock(SceneMutex());
  // Cutting an unfed slot does nothing.
  if (!sourceParameter_) return;
  own_->copyValuesFrom(*sourceParameter_);
  // A detached action input gets an action of its own that has never fired:
  // keeping the shared one would let the former source's firings reach it.
  if (own_->isAction())
    own_->copyValuesFrom(VValueParameter<Tessel::StrongPtr<VAction>>("", Tessel::MakeStrong<VAction>()));
  source_ = Tessel::WeakPtr<VObject>();
  sourceOutput_.clear();
  sourceParameter_.reset();
}

bool VSlot::takeFiring(const VAction& action, const Tessel::StrongPtr<ValuePool>& context) {
  SceneLock lock(SceneMutex());
  // A new key starts at 0; with firedCount 3 and seen 1 the call returns true and stores 3, and a
  // repeat returns false.
  uint64_t& seen = firingsSeen_[{action.id(), context ? context->id() : 0}];
  const uint64_t fired = action.firedCount(context);
  if (fired == seen) return false;
  seen = fired;
  return true;
}

}  // namespace Qorn
