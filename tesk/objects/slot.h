#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>

#include "tesk/core/reference.h"
#include "tesk/values/parameter.h"

namespace Qorn {

class VObject;

// An input of a scene object. It owns a parameter of its own; when wired
// (fed), it shares the feeding output's parameter instead, so it reads what
// the source publishes, through the same context, and an action input wired
// to another shares that one action. Cutting the feed copies the value last
// fed into the slot's own parameter (see VSlotContainer::mkUniqueParameterInput).
//
// Thread-safe: the wiring state is read and changed under the scene lock.
class VSlot : public Tessel::ReferenceBase<VSlot> {
 public:
  VSlot(std::string name, Tessel::StrongPtr<VParameter> ownParameter);

  const std::string& name() const { return name_; }
  // The help text of the slot's own parameter.
  std::string help() const;
  // The value type the slot takes.
  const std::type_info& type() const;

  // The parameter the slot reads: the feeding output's while fed, else its own.
  Tessel::StrongPtr<VParameter> getParameter() const;
  Tessel::StrongPtr<VParameter> ownParameter() const { return own_; }
  // The live object whose output feeds this slot, or an empty pointer.
  Tessel::StrongPtr<VObject> getExternalOwner() const;
  // The name of the feeding output; empty when unfed.
  std::string sourceOutputName() const;
  bool isFed() const;
  // The value seen through context (see VParameter::getValue).
  Tessel::StrongPtr<VValueBase> getValueBase(const Tessel::StrongPtr<ValuePool>& context) const;

 private:
  friend class VSlotContainer;
  friend class VObject;

  void feed(VObject* source, const std::string& output, Tessel::StrongPtr<VParameter> parameter);
  // Stops sharing: the own parameter takes the values last fed.
  void cut();
  // True once per new firing of action through context, for the handler
  // run of the slot's owner in that context.
  bool takeFiring(const VAction& action, const Tessel::StrongPtr<ValuePool>& context);

  const std::string name_;
  const Tessel::StrongPtr<VParameter> own_;
  Tessel::WeakPtr<VObject> source_;
  std::string sourceOutput_;
  Tessel::StrongPtr<VParameter> sourceParameter_;
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> firingsSeen_;  // by VAction::id() and context id
};

}  // namespace Qorn
