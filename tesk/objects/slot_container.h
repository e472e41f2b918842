#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "tesk/core/reference.h"
#include "tesk/objects/slot.h"
#include "tesk/values/enum_value.h"
#include "tesk/values/parameter.h"

namespace Qorn {

// Visits the outputs of an object; see VSlotContainer::iterate_outputs.
class VOutputIterator {
 public:
  virtual ~VOutputIterator() = default;
  // Called once per output; returning false ends the iteration.
  virtual bool apply(const std::string& name, const Tessel::StrongPtr<VParameter>& parameter) = 0;
};

// How an input is declared (C++20 designated initialisers read well:
// addInput<double>("radius", 1.0, {.help = "...", .min = 0.0})).
// (Every member has an initialiser, so leaving some out draws no warning.)
struct InputOptions {
  std::string help{};
  int listingLevel = 1;
  bool contextScoped = false;
  std::optional<double> min{};
  std::optional<double> max{};
  std::string displayName{};  // stored as the property "DisplayName" when not empty
};

struct OutputOptions {
  std::string help{};
  bool contextScoped = false;
  std::string displayName{};
};

// The inputs (slots) and outputs of a scene object. Inputs and outputs are
// declared while the object is built and stay for its life.
class VSlotContainer : public Tessel::ReferenceBase<VSlotContainer> {
 public:
  // Results of VConnectable::attach. Accepted and AlreadyConnected accept.
  enum AttachErrorCode {
    kAttachAccepted = 0,
    kAttachNoSuchInput = 1,
    kAttachAlreadyConnected = 2,
    kAttachNoSuchOutput = 3,
    kAttachTypeMismatch = 4,
    kAttachWouldCreateCycle = 5,
    kAttachSourceGone = 6,
  };
  static bool IsAccepted(AttachErrorCode code) {
    return code == kAttachAccepted || code == kAttachAlreadyConnected;
  }
  // A sentence that says what the code means, for people.
  static std::string AttachErrorCodeMessage(AttachErrorCode code);

  ~VSlotContainer() override = default;

  // The index-th input named name (inputs may share a name), or an empty pointer.
  Tessel::StrongPtr<VSlot> getSlot(const std::string& name, int index = 0) const;
  // Calls callback per input in declaration order until it returns false.
  // Runs on a snapshot with no lock held.
  void iterate_inputs(const std::function<bool(const Tessel::StrongPtr<VSlot>&)>& callback) const;
  // Cuts the feed of the input: the slot gets back a parameter of its own,
  // holding the value last fed (in every context; an action input gets a
  // fresh action that has never fired). Returns that parameter,
  // or an empty pointer when there is no such input. An unfed input keeps
  // its parameter, which is returned.
  Tessel::StrongPtr<VParameter> mkUniqueParameterInput(const std::string& input);

  // The value of the input named name as seen through context: what its
  // source publishes while it is fed, else its own value. T() when there is
  // no such input or it holds another type.
  template <class T>
  T readInput(const std::string& name, const Tessel::StrongPtr<ValuePool>& context) const {
    auto slot = getSlot(name);
    auto value = slot ? slot->getValueBase(context) : Tessel::StrongPtr<VValueBase>();
    auto* typed = dynamic_cast<const VTypedValueBase<T>*>(value.get());
    return typed ? typed->getValue() : T();
  }

  // The output of that name, or an empty pointer.
  Tessel::StrongPtr<VParameter> getOutput(const std::string& name) const;
  // Calls it.apply per output whose value type is type (typeid(void): every
  // output), in declaration order, until apply returns false. Runs on a
  // snapshot with no lock held.
  void iterate_outputs(VOutputIterator& it, const std::type_info& type = typeid(void)) const;

 protected:
  // Declares an input with its own parameter holding initial.
  template <class T>
  Tessel::StrongPtr<VValueParameter<T>> addInput(const std::string& name, T initial,
                                                 const InputOptions& options = {}) {
    InputOptions named = options;
    if constexpr (std::is_same_v<T, VEnum>) named.help = HelpNamingEntries(options.help, initial.entries());
    auto parameter = Tessel::MakeStrong<VValueParameter<T>>(name, std::move(initial));
    addInputParameter(parameter, named);
    return parameter;
  }
  // Declares an action input (a button) holding a fresh action.
  Tessel::StrongPtr<VValueParameter<Tessel::StrongPtr<VAction>>> addAction(
      const std::string& name, const InputOptions& options = {});
  // Declares an output its owner computes (read-only to text writes).
  template <class T>
  Tessel::StrongPtr<VValueParameter<T>> addOutput(const std::string& name, T initial,
                                                  const OutputOptions& options = {}) {
    auto parameter = Tessel::MakeStrong<VValueParameter<T>>(name, std::move(initial));
    addOutputParameter(parameter, options);
    return parameter;
  }
  // Declares an output that passes the input of the same name through: the
  // output is that input's parameter (fed or not, what the input reads).
  void addPassthroughOutput(const std::string& input);

  void addInputParameter(const Tessel::StrongPtr<VParameter>& parameter, const InputOptions& options);
  void addOutputParameter(const Tessel::StrongPtr<VParameter>& parameter,
                          const OutputOptions& options);

  // The object that parameters declared here report changes to.
  virtual VParameterOwner* parameterOwner() = 0;

  struct Output {
    std::string name;
    Tessel::StrongPtr<VParameter> parameter;  // empty for a passthrough
    std::string passthroughInput;
  };
  std::vector<Tessel::StrongPtr<VSlot>> inputsSnapshot() const;
  std::vector<Output> outputsSnapshot() const;
  Tessel::StrongPtr<VParameter> outputParameter(const Output& output) const;

 private:
  std::vector<Tessel::StrongPtr<VSlot>> inputs_;
  std::vector<Output> outputs_;
};

// Something whose inputs can be wired to other objects' outputs.
class VConnectable {
 public:
  virtual ~VConnectable() = default;
  // Feeds this object's input from source's output. Accepting codes are
  // kAttachAccepted and kAttachAlreadyConnected; every other code leaves the
  // wiring unchanged. Does not schedule an update.
  virtual VSlotContainer::AttachErrorCode attach(const std::string& input,
                                                 const Tessel::StrongPtr<VSlotContainer>& source,
                                                 const std::string& output) = 0;
};

}  // namespace Qorn
