#pragma once

#include <map>
#include <mutex>
#include <string>
#include <typeinfo>

#include "tesk/core/reference.h"
#include "tesk/values/action.h"
#include "tesk/values/parameter_owner.h"
#include "tesk/values/value.h"
#include "tesk/values/value_map.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// The property that marks a parameter whose owner derives the value it uses
// until the parameter is written (see VParameter::isUnwritten); a saved
// scene leaves such a parameter out while it is unwritten.
inline constexpr const char* kDerivedUntilSet = "DerivedUntilSet";

// A named, typed value of a scene object: an input's own value or an output.
//
// Contexts: a parameter that is not context-scoped holds one value, whatever
// context a call names. A context-scoped one holds a global master plus at
// most one value per ValuePool; reading through a pool that has no own copy
// falls back to the master, and the first write through a pool (or
// makeLocal) gives the pool its own copy. The empty context is the master.
//
// "member" arguments name a component of a value; this host addresses whole
// values only, so any member other than "" reads as empty and refuses writes.
//
// Every operation is thread-safe (it runs under the scene lock).
class VParameter : public Tessel::ReferenceBase<VParameter> {
 public:
  // The value type is the type of initial, fixed for the parameter's life.
  VParameter(std::string name, Tessel::StrongPtr<VValueBase> initial);
  ~VParameter() override;

  const std::string& name() const { return name_; }
  const std::type_info& type() const { return type_; }
  // True for action inputs: the value type is Tessel::StrongPtr<VAction>.
  bool isAction() const { return type_ == typeid(Tessel::StrongPtr<VAction>); }

  // Descriptive settings; set while the owning object is built.
  bool isContextScoped() const { return contextScoped_; }
  void setContextScoped(bool scoped) { contextScoped_ = scoped; }
  // Negative hides the parameter from listings; higher lists first.
  int listingLevel() const { return listingLevel_; }
  void setListingLevel(int level) { listingLevel_ = level; }
  // Help may change while others read it (choices that follow the data).
  std::string help() const {
    std::lock_guard<std::mutex> lock(helpMutex_);
    return help_;
  }
  void setHelp(std::string help) {
    std::lock_guard<std::mutex> lock(helpMutex_);
    help_ = std::move(help);
  }
  // A read-only parameter (an output its owner computes) refuses text writes;
  // its owner still publishes through notifyValueChange.
  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  const ValueMap& properties() const { return properties_; }
  ValueMap& properties() { return properties_; }

  // The object whose update runs when this parameter changes.
  Tessel::StrongPtr<VParameterOwner> owner() const;
  void setOwner(VParameterOwner* owner);

  // The value as seen through context: the pool's own copy when it has one,
  // else the master. Never empty.
  Tessel::StrongPtr<VValueBase> getValue(const Tessel::StrongPtr<ValuePool>& context) const;
  // The context's own copy: the master for the global context and for a
  // parameter that is not context-scoped; for a pool, its own copy, or when
  // it has none, the master if fallBackToMaster else an empty pointer.
  Tessel::StrongPtr<VValueBase> getLocalValue(const Tessel::StrongPtr<ValuePool>& context,
                                              const std::string& member = "",
                                              bool fallBackToMaster = false) const;
  // The text of the value seen through context (see getValue); with
  // localOnly, empty text when the pool has no own copy.
  std::string getValueAsText(const Tessel::StrongPtr<ValuePool>& context,
                             const std::string& member = "", bool localOnly = false) const;

  // Converts text to this parameter's type (clamping numbers to "min"/"max",
  // snapping enumerations) and stores it through context as
  // notifyValueChange does. Returns false and stores nothing when the text
  // does not convert, the type has no text form (actions, data objects) or
  // the parameter is read-only.
  bool setValueFromText(const std::string& text, const Tessel::StrongPtr<ValuePool>& context,
                        const std::string& member = "");
  // Stores value through context (the pool's own copy for a context-scoped
  // parameter and a pool, else the master) and schedules the owner to update
  // through context. Returns false, storing nothing, when value is empty or
  // of another type, or when the owner has left the scene.
  bool notifyValueChange(const Tessel::StrongPtr<VValueBase>& value,
                         const Tessel::StrongPtr<ValuePool>& context,
                         const std::string& member = "");
  // Stores value through context as notifyValueChange does but schedules
  // nothing: for a value an object derives from its inputs while it updates
  // (the choices an enumeration offers), which must not start another update.
  // Returns false, storing nothing, when value is empty or of another type.
  bool storeDerived(const Tessel::StrongPtr<VValueBase>& value, const Tessel::StrongPtr<ValuePool>& context);
  // Gives the pool its own copy of the master now, without notifying, when
  // the parameter is context-scoped and the pool has none. Renderers call it
  // for the values they draw with, so a later global write no longer reaches
  // that viewer.
  void makeLocal(const Tessel::StrongPtr<ValuePool>& context);
  // True while the value seen through context is still the one the
  // parameter was made with: nothing was ever written there (a pool's copy
  // made by makeLocal is not a write). Settings a host derives on its own
  // until they are set (a camera's clipping range) ask this.
  bool isUnwritten(const Tessel::StrongPtr<ValuePool>& context) const;

  // Replaces this parameter's master and every pool copy by those of source
  // (same type required; returns false otherwise). Used when a slot stops
  // sharing a source's value and keeps the value last fed.
  bool copyValuesFrom(const VParameter& source);

 private:
  struct PoolValue {
    Tessel::WeakPtr<ValuePool> pool;
    Tessel::StrongPtr<VValueBase> value;
  };
  void store(const Tessel::StrongPtr<VValueBase>& value, const Tessel::StrongPtr<ValuePool>& context);

  const std::string name_;
  const std::type_info& type_;
  bool contextScoped_ = false;
  int listingLevel_ = 1;
  bool readOnly_ = false;
  mutable std::mutex helpMutex_;
  std::string help_;
  ValueMap properties_;
  Tessel::WeakPtr<VParameterOwner> owner_;
  Tessel::StrongPtr<VValueBase> master_;
  const Tessel::StrongPtr<VValueBase> initial_;
  std::map<uint64_t, PoolValue> pools_;  // by ValuePool::id()
};

// A parameter of value type T with typed access.
template <class T>
class VValueParameter : public VParameter {
 public:
  VValueParameter(std::string name, T initial)
      : VParameter(std::move(name), MakeValue<T>(std::move(initial))) {}

  // The value seen through context.
  T getTypedValue(const Tessel::StrongPtr<ValuePool>& context) const {
    auto value = getValue(context);
    return static_cast<const VTypedValueBase<T>&>(*value).getValue();
  }
  // Stores value through context and notifies (see notifyValueChange).
  // Returns whether it was published: stored and the owner scheduled; false
  // when the owner has left the scene. An equal value publishes again.
  bool setValue(T value, const Tessel::StrongPtr<ValuePool>& context) {
    return notifyValueChange(MakeValue<T>(std::move(value)), context);
  }
};

}  // namespace Qorn
