/*
 * Keeps the inputs and outputs of a scene object. Each input is a VSlot built around its own
 * parameter. Each output either holds a parameter its owner computes or names an input whose
 * parameter it passes through. Declarations and lookups take the scene lock, while the iterate
 * functions copy the list under that lock and call back after releasing it. A passthrough output
 * is resolved by outputParameter on every lookup, so it follows its input's current feed.
 */
#include "tesk/objects/slot_container.h"

#include "tesk/core/scene_lock.h"

namespace Qorn {

// The switch names every enumerator; the final return covers any other integer cast to the enum,
// so code 9 gives "unknown attach result 9".
std::string VSlotContainer::AttachErrorCodeMessage(AttachErrorCode code) {
  switch (code) {
    case kAttachAccepted:
      return "the connection was accepted";
    case kAttachNoSuchInput:
      return "the destination has no input of that name";
    case kAttachAlreadyConnected:
      return "the input is already fed by that output";
    case kAttachNoSuchOutput:
      return "the source has no output of that name";
    case kAttachTypeMismatch:
      return "the output's value type does not match the input's value type";
    case kAttachWouldCreateCycle:
      return "the connection would create a cycle (the source depends on the destination)";
    case kAttachSourceGone:
      return "the source object is no longer in the scene";
  }
  return "unknown attach result " + std::to_string(static_cast<int>(code));
}

// The post-decrement counts only name matches: with inputs a, b, a, index 1 skips the first a and
// returns the third input. A negative index never reaches zero at a match, so it yields an empty
// pointer.
Tessel::StrongPtr<VSlot> VSlotContainer::getSlot(const std::string& name, int index) const {
  SceneLock lock(SceneMutex());
  for (const auto& slot : inputs_)
    if (slot->name() == name && index-- == 0) return slot;
  return {};
}

// Inputs are copied first, so callback runs without the lock and does not see inputs declared
// while it runs.
void VSlotContainer::iterate_inputs(
    const std::function<bool(const Tessel::StrongPtr<VSlot>&)>& callback) const {
  for (const auto& slot : inputsSnapshot())
    if (!callback(slot)) return;
}

// The lock is held from lookup to cut, so the slot's wiring cannot change in between; after cut,
// the own parameter is what the slot reads.
Tessel::StrongPtr<VParameter> VSlotContainer::mkUniqueParameterInput(const std::string& input) {
  SceneLock lock(SceneMutex());
  auto slot = getSlot(input);
  if (!slot) return {};
  slot->cut();
  return slot->ownParameter();
}

Tessel::StrongPtr<VParameter> VSlotContainer::getOutput(const std::string& name) const {
  SceneLock lock(SceneMutex());
  for (const auto& output : outputs_)
    if (output.name == name) return outputParameter(output);
  return {};
}

// Outputs whose parameter cannot be resolved, such as a passthrough naming no input, are left out
// before apply is called.
void VSlotContainer::iterate_outputs(VOutputIterator& it, const std::type_info& type) const {
  std::vector<std::pair<std::string, Tessel::StrongPtr<VParameter>>> snapshot;
  {
    SceneLock lock(SceneMutex());
    for (const auto& output : outputs_) {
      auto parameter = outputParameter(output);
      if (parameter && (type == typeid(void) || parameter->type() == type))
        snapshot.emplace_back(output.name, parameter);
    }
  }
  for (const auto& [name, parameter] : snapshot)
    if (!it.apply(name, parameter)) return;
}

Tessel::StrongPtr<VValueParameter<Tessel::StrongPtr<VAction>>> VSlotContainer::addAction(
    const std::string& name, const InputOptions& options) {
  return addInput<Tessel::StrongPtr<VAction>>(name, Tessel::MakeStrong<VAction>(), options);
}

// The empty parameter marks a passthrough; the input need not exist yet, since its name is looked
// up each time the output is resolved.
void VSlotContainer::addPassthroughOutput(const std::string& input) {
  SceneLock lock(SceneMutex());
  outputs_.push_back(Output{input, {}, input});
}

// The parameter is set up before the lock is taken and only then listed; min and max become double
// properties only when given.
void VSlotContainer::addInputParameter(const Tessel::StrongPtr<VParameter>& parameter,
                                       const InputOptions& options) {
  parameter->setHelp(options.help);
  parameter->setListingLevel(options.listingLevel);
  parameter->setContextScoped(options.contextScoped);
  if (options.min) parameter->properties().setValue("min", MakeValue<double>(*options.min));
  if (options.max) parameter->properties().setValue("max", MakeValue<double>(*options.max));
  if (!options.displayName.empty())
    parameter->properties().setValue("DisplayName", MakeValue<std::string>(options.displayName));
  parameter->setOwner(parameterOwner());
  SceneLock lock(SceneMutex());
  inputs_.push_back(Tessel::MakeStrong<VSlot>(parameter->name(), parameter));
}

void VSlotContainer::addOutputParameter(const Tessel::StrongPtr<VParameter>& parameter,
                                        const OutputOptions& options) {
  parameter->setHelp(options.help);
  parameter->setContextScoped(options.contextScoped);
  parameter->setReadOnly(true);
  if (!options.displayName.empty())
    parameter->properties().setValue("DisplayName", MakeValue<std::string>(options.displayName));
  parameter->setOwner(parameterOwner());
  SceneLock lock(SceneMutex());
  outputs_.push_back(Output{parameter->name(), parameter, {}});
}

std::vector<Tessel::StrongPtr<VSlot>> VSlotContainer::inputsSnapshot() const {
  SceneLock lock(SceneMutex());
  return inputs_;
}

std::vector<VSlotContainer::Output> VSlotContainer::outputsSnapshot() const {
  SceneLock lock(SceneMutex());
  return outputs_;
}

// A passthrough resolves to the first input of that name.
Tessel::StrongPtr<VParameter> VSlotContainer::outputParameter(const Output& output) const {
  if (output.parameter) return output.parameter;
  auto slot = getSlot(output.passthroughInput);
  return slot ? slot->getParameter() : Tessel::StrongPtr<VParameter>();
}

}  // namespace Qorn
