/*
 * Implements the scene object. Publishing adds the network-editor inputs and registers the object
 * under typeid(VObject). Remove unregisters the object and cuts every slot that it feeds or that
 * feeds it. Attach wires an input slot to another object's output only after checking for a
 * missing input or output, a removed source, a type mismatch, a duplicate connection and a cycle.
 * The scheduler drives updates through runUpdate, which runs the handlers of newly fired action
 * inputs and then prepareUpdate. creator_, removed_ and slot wiring are read and written under the
 * scene mutex.
 */
#include "tesk/objects/object.h"

#include <limits>
#include <set>

#include "tesk/core/scene_lock.h"
#include "tesk/objects/accept_list.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/scheduler.h"
#include "tesk/values/enum_value.h"

namespace Qorn {
namespace {

// Joins a parent's name to the creator identifier in a child's name; BaseName splits on the last
// occurrence.
constexpr char kNameSeparator = '\x1F';

}  // namespace

std::vector<Tessel::StrongPtr<VObject>> SceneObjects() {
  struct Collector : VManagedObjectIterator {
    std::vector<Tessel::StrongPtr<VObject>> objects;
    bool apply(int, const Tessel::StrongPtr<VManagedObject>& object, const std::string&) override {
      if (auto scene = Tessel::DynamicCast<VObject>(object)) objects.push_back(scene);
      return true;
    }
  } collector;
  // Walks the registry over the whole int range; apply always returns true, so every VObject entry
  // is collected and the walk never stops early.
  VManagedObject::traverse(typeid(VObject), collector, std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
  return collector.objects;
}

VObject::~VObject() = default;

std::string VObject::BaseName() const {
  const std::string& full = name();
  // For a name made of "a", the separator, "b", the separator and "c", rfind finds the second
  // separator and the result is "c".
  size_t separator = full.rfind(kNameSeparator);
  return separator == std::string::npos ? full : full.substr(separator + 1);
}

Tessel::WeakPtr<VCreatorBase> VObject::creator() const {
  SceneLock lock(SceneMutex());
  return creator_;
}

void VObject::setCreator(const Tessel::StrongPtr<VCreatorBase>& creator) {
  SceneLock lock(SceneMutex());
  // Only a weak reference is kept, so callers of creator() must lock it and handle an empty
  // result.
  creator_ = Tessel::WeakPtr<VCreatorBase>(creator);
}

void VObject::publish(const std::string& proposedName) {
  // The same options struct is reused with only help changed, so all three inputs share
  // listingLevel 0; they are added after the constructor's own inputs.
  InputOptions network{.help = "How the network editor shows the object", .listingLevel = 0};
  addInput<VEnum>("zOvod::Net::status", VEnum({"visible", "icon", "hidden"}), network);
  network.help = "The object's horizontal position in the network editor";
  addInput<double>("zOvod::Net::x", 0.0, network);
  network.help = "The object's vertical position in the network editor";
  addInput<double>("zOvod::Net::y", 0.0, network);
  // The registry may register the object under a name other than proposedName; published() runs
  // afterwards so it sees the final name.
  registerObject(Tessel::StrongPtr<VManagedObject>(this), typeid(VObject), proposedName, 0);
  published();
}

bool VObject::isRemoved() const {
  SceneLock lock(SceneMutex());
  return removed_;
}

bool VObject::remove() {
  Tessel::StrongPtr<VObject> self(this);  // unregistering drops the registry's reference
  SceneLock lock(SceneMutex());
  // removed_ is tested and set under the lock, so only the first of several concurrent calls
  // proceeds and returns true.
  if (removed_) return false;
  removed_ = true;
  unregisterObject();
  // Own inputs are cut first; then every scene object's inputs are scanned and cut where this
  // object is the raw source pointer.
  for (const auto& slot : inputsSnapshot()) slot->cut();
  for (const auto& consumer : SceneObjects())
    for (const auto& slot : consumer->inputsSnapshot())
      if (slot->source_.unsafeGet() == this) slot->cut();
  return true;
}

Tessel::StrongPtr<VObject> VObject::createChild(const VAcception& acception) {
  auto creator = acception.creator.lock();
  auto connection = acception.connection.lock();
  // Both weak references must still be alive and this parent must not be removed; otherwise
  // nothing is created.
  if (!creator || !connection || isRemoved()) return {};
  Tessel::StrongPtr<VObject> self(this);
  // With parent name "p" and creator identifier "k", the child is requested as "p", the separator
  // byte, then "k".
  auto child = creator->create(VCreationRequest{name() + kNameSeparator + creator->identifier(), self});
  if (!child) return {};
  // Any attach result other than accepted removes the child, so a failed call leaves no object
  // registered.
  if (!IsAccepted(child->attach(connection->via(), self, acception.output))) {
    child->remove();
    return {};
  }
  return child;
}

Tessel::StrongPtr<VParameter> VObject::findUniqueOutputObject(
    const std::type_info& type, const Tessel::StrongPtr<VObject>& exclude) {
  // Distinct parameters: a passthrough output shares the parameter it passes on.
  struct Collector : VOutputIterator {
    std::vector<Tessel::StrongPtr<VParameter>> found;
    bool apply(const std::string&, const Tessel::StrongPtr<VParameter>& parameter) override {
      for (const auto& known : found)
        if (known == parameter) return true;
      found.push_back(parameter);
      // Returning false once two distinct parameters are known stops iterating the current
      // object's outputs.
      return found.size() < 2;
    }
  } collector;
  for (const auto& object : SceneObjects()) {
    if (object == exclude) continue;
    object->iterate_outputs(collector, type);
    // A second distinct parameter ends the search at once: the answer is empty regardless of the
    // remaining objects.
    if (collector.found.size() > 1) return {};
  }
  return collector.found.empty() ? Tessel::StrongPtr<VParameter>() : collector.found.front();
}

void VObject::request(const VRequest& request, double delay) {
  // The request's propagate flag is passed through, whereas scheduleUpdate always uses the
  // scheduler's default of propagating.
  VScheduler::schedule(Tessel::StrongPtr<VObject>(this), delay, request.context, request.propagate);
}

void VObject::scheduleUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  VScheduler::schedule(Tessel::StrongPtr<VObject>(this), 0.0, context);
}

void VObject::update(const Tessel::StrongPtr<ValuePool>&) {}

void VObject::actionFired(const std::string&, const Tessel::StrongPtr<ValuePool>&) {}

void VObject::makeValuesLocal(const Tessel::StrongPtr<ValuePool>& context) {
  // For a fed input, getParameter yields the source's parameter, so makeLocal acts on that shared
  // parameter.
  for (const auto& slot : inputsSnapshot()) slot->getParameter()->makeLocal(context);
}

VSlotContainer::AttachErrorCode VObject::attach(const std::string& input,
                                                const Tessel::StrongPtr<VSlotContainer>& source,
                                                const std::string& output) {
  SceneLock lock(SceneMutex());
  auto slot = getSlot(input);
  if (!slot) return kAttachNoSuchInput;
  auto sourceObject = Tessel::DynamicCast<VObject>(source);
  if (!sourceObject || sourceObject->isRemoved()) return kAttachSourceGone;
  auto parameter = sourceObject->getOutput(output);
  if (!parameter) return kAttachNoSuchOutput;
  if (parameter->type() != slot->type()) return kAttachTypeMismatch;
  // Only an identical source object and output name counts as a duplicate; feeding the same slot
  // from another output replaces the old feed.
  if (slot->isFed() && slot->source_.unsafeGet() == sourceObject.get() &&
      slot->sourceOutput_ == output)
    return kAttachAlreadyConnected;
  // If A feeds B, attaching B's output to A's input makes B.dependsOn(A) true, so the attach is
  // rejected.
  if (sourceObject.get() == this || sourceObject->dependsOn(this)) return kAttachWouldCreateCycle;
  slot->feed(sourceObject.get(), output, parameter);
  return kAttachAccepted;
}

UpdateComputation VObject::prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  update(context);
  return {};
}

UpdateComputation VObject::runUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  SceneLock lock(SceneMutex());
  // A removed object gets no update and returns an empty computation.
  if (removed_) return {};
  for (const auto& slot : inputsSnapshot()) {
    if (!slot->getParameter()->isAction()) continue;
    auto value = slot->getValueBase(context);
    auto& action = static_cast<const VTypedValueBase<Tessel::StrongPtr<VAction>>&>(*value).getValue();
    // takeFiring is true only when the action's fired count changed since this slot last looked,
    // so actionFired runs once per batch.
    if (action && slot->takeFiring(*action, context)) actionFired(slot->name(), context);
  }
  return prepareUpdate(context);
}

// Iterative upstream search with a visited set, so shared ancestors are expanded once;
// getExternalOwner hides unfed and removed sources.
bool VObject::dependsOn(const VObject* upstream) const {
  std::set<const VObject*> visited;
  std::vector<const VObject*> pending{this};
  while (!pending.empty()) {
    const VObject* object = pending.back();
    pending.pop_back();
    if (!visited.insert(object).second) continue;
    for (const auto& slot : object->inputsSnapshot()) {
      auto source = slot->getExternalOwner();
      if (!source) continue;
      if (source.get() == upstream) return true;
      pending.push_back(source.get());
    }
  }
  return false;
}

}  // namespace Qorn
