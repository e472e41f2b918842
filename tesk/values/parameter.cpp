/*
 * Implements VParameter, a typed value with a master and, when context-scoped, one copy per
 * ValuePool keyed by the pool's id. Reads go through getValue or getLocalValue. Writes go through
 * notifyValueChange, which also schedules the owner, or through storeDerived, which does not; both
 * end in store. setValueFromText clones the current value, parses into the clone and publishes it
 * as a new value. Every access to the owner, the master and the pool copies takes the scene lock.
 */
#include "tesk/values/parameter.h"

#include "tesk/core/scene_lock.h"

namespace Qorn {

VParameter::VParameter(std::string name, Tessel::StrongPtr<VValueBase> initial)
    : name_(std::move(name)), type_(initial->type()), master_(initial), initial_(initial) {}

VParameter::~VParameter() = default;

Tessel::StrongPtr<VParameterOwner> VParameter::owner() const {
  SceneLock lock(SceneMutex());
  return owner_.lock();
}

void VParameter::setOwner(VParameterOwner* owner) {
  SceneLock lock(SceneMutex());
  owner_ = Tessel::WeakPtr<VParameterOwner>(owner);
}

Tessel::StrongPtr<VValueBase> VParameter::getValue(
    const Tessel::StrongPtr<ValuePool>& context) const {
  SceneLock lock(SceneMutex());
  // Only a context-scoped parameter looks at the pool; any other falls through to the master
  // whatever context is given.
  if (contextScoped_ && context) {
    auto found = pools_.find(context->id());
    if (found != pools_.end()) return found->second.value;
  }
  return master_;
}

Tessel::StrongPtr<VValueBase> VParameter::getLocalValue(const Tessel::StrongPtr<ValuePool>& context,
                                                        const std::string& member,
                                                        bool fallBackToMaster) const {
  // Any member but the empty one yields an empty pointer, returned before the lock is taken.
  if (!member.empty()) return {};
  SceneLock lock(SceneMutex());
  if (!contextScoped_ || !context) return master_;
  auto found = pools_.find(context->id());
  if (found != pools_.end()) return found->second.value;
  return fallBackToMaster ? master_ : Tessel::StrongPtr<VValueBase>();
}

std::string VParameter::getValueAsText(const Tessel::StrongPtr<ValuePool>& context,
                                       const std::string& member, bool localOnly) const {
  // A non-empty member gives empty text on both paths: getLocalValue refuses it, and the other
  // branch picks nullptr.
  auto value = localOnly ? getLocalValue(context, member) : member.empty() ? getValue(context)
                                                                           : nullptr;
  return value ? value->toText() : std::string();
}

bool VParameter::setValueFromText(const std::string& text,
                                  const Tessel::StrongPtr<ValuePool>& context,
                                  const std::string& member) {
  if (!member.empty() || readOnly_) return false;
  Tessel::StrongPtr<VValueBase> converted;
  {
    SceneLock lock(SceneMutex());
    // Converting into a copy of the current value keeps what the text cannot
    // say, such as an enumeration's entries.
    converted = getValue(context)->clone();
    // Either failure returns before notifyValueChange, so nothing is stored and the owner is not
    // scheduled.
    if (!converted->hasTextForm() || !converted->assignFromText(text, properties_)) return false;
  }
  return notifyValueChange(converted, context);
}

bool VParameter::notifyValueChange(const Tessel::StrongPtr<VValueBase>& value,
                                   const Tessel::StrongPtr<ValuePool>& context,
                                   const std::string& member) {
  if (!value || value->type() != type_ || !member.empty()) return false;
  Tessel::StrongPtr<VParameterOwner> owner;
  {
    SceneLock lock(SceneMutex());
    owner = owner_.lock();
    // A set but unlockable owner_ means an owner was given and has since died. A parameter never
    // given an owner has a null owner_ and stays writable.
    const bool hasOwner = owner_.unsafeGet() != nullptr;
    if (hasOwner && (!owner || owner->isRemoved())) return false;  // it left the scene
    store(value, context);
  }
  // Runs after the lock's scope has closed, so scheduleUpdate is called without the scene lock
  // held.
  if (owner) owner->scheduleUpdate(context);
  return true;
}

void VParameter::makeLocal(const Tessel::StrongPtr<ValuePool>& context) {
  SceneLock lock(SceneMutex());
  if (!contextScoped_ || !context || pools_.count(context->id())) return;
  // The copy shares the master's value object. Since stored values are not changed in place,
  // isUnwritten still sees it as initial_ when the master was never written.
  pools_[context->id()] = PoolValue{Tessel::WeakPtr<ValuePool>(context), master_};
}

bool VParameter::isUnwritten(const Tessel::StrongPtr<ValuePool>& context) const {
  // Compares pointers, not contents, so writing a value equal to the initial one still counts as a
  // write.
  return getValue(context) == initial_;
}

bool VParameter::copyValuesFrom(const VParameter& source) {
  if (source.type_ != type_) return false;
  SceneLock lock(SceneMutex());
  master_ = source.master_;
  pools_.clear();
  // A parameter that is not context-scoped keeps no pool copies and takes only the source's
  // master.
  if (contextScoped_) pools_ = source.pools_;
  return true;
}

bool VParameter::storeDerived(const Tessel::StrongPtr<VValueBase>& value,
                              const Tessel::StrongPtr<ValuePool>& context) {
  if (!value || value->type() != type_) return false;
  SceneLock lock(SceneMutex());
  store(value, context);
  return true;
}

void VParameter::store(const Tessel::StrongPtr<VValueBase>& value,
                       const Tessel::StrongPtr<ValuePool>& context) {
  if (!contextScoped_ || !context) {
    master_ = value;
    return;
  }
  // Copies of pools that have died are dropped on the way.
  std::erase_if(pools_, [](const auto& entry) { return entry.second.pool.expired(); });
  // Replaces any earlier copy for this pool id. Ids are never reused, so a dead pool's entry
  // cannot be taken for a new pool's.
  pools_[context->id()] = PoolValue{Tessel::WeakPtr<ValuePool>(context), value};
}

}  // namespace Qorn
