#pragma once

#include <vector>

#include <string>
#include <typeinfo>
#include <utility>

#include "tesk/core/managed_object.h"
#include "tesk/objects/computations.h"
#include "tesk/objects/saveable.h"
#include "tesk/objects/request.h"
#include "tesk/objects/slot_container.h"

namespace Qorn {

class VAcception;
class VCreatorBase;

// A scene object: registered by a unique name under typeid(VObject), with
// inputs and outputs (VSlotContainer) that are wired to other objects
// (VConnectable), updated by the scheduler.
//
// Make one with VObject::create<T>(proposedName, constructor arguments...):
// the derived constructor declares its inputs and outputs, create then
// publishes the object: it adds the network-editor inputs
// "zOvod::Net::status" (visible/icon/hidden), "zOvod::Net::x" and
// "zOvod::Net::y" after the object's own inputs and registers it, which keeps
// it alive until remove().
//
// Names: the registered name is unique (see VManagedObject). A child made by
// createChild is named "<parent name>\x1F<creator identifier>"; BaseName() is
// the part after the last 0x1F byte (the whole name when there is none).
//
// As a VSaveable it offers its data outputs' exporters (see tesk/objects/saveable.h).
//
// Every operation is thread-safe.
class VObject : public VManagedObject,
                public VSlotContainer,
                public VConnectable,
                public VSaveable,
                public VParameterOwner {
 public:
  template <class T, class... Args>
  static Tessel::StrongPtr<T> create(const std::string& proposedName, Args&&... args) {
    auto object = Tessel::MakeStrong<T>(std::forward<Args>(args)...);
    object->publish(proposedName);
    return object;
  }

  ~VObject() override;

  std::string BaseName() const;
  Tessel::WeakPtr<VCreatorBase> creator() const;
  void setCreator(const Tessel::StrongPtr<VCreatorBase>& creator);

  // Where the renderer draws the object: 0 for content; the camera band is
  // -300000..-100001 (sets up the frame, draws nothing).
  virtual int RenderCategory() const { return 0; }

  // Takes the object out of the scene: unregisters it, cuts its own fed
  // inputs and the inputs of every object it feeds (they keep the value last
  // fed). Returns false when it had already left.
  virtual bool remove();
  bool isRemoved() const override;

  // Makes an object of the acception's creator and feeds the acception's
  // input from this object's output; returns it, or an empty pointer (then
  // nothing is left behind). Its name is this name, 0x1F, the creator's
  // identifier. Does not schedule an update.
  Tessel::StrongPtr<VObject> createChild(const VAcception& acception);

  // The one output parameter in the scene of that value type, or an empty
  // pointer when there is none or more than one. exclude's outputs do not count.
  static Tessel::StrongPtr<VParameter> findUniqueOutputObject(
      const std::type_info& type, const Tessel::StrongPtr<VObject>& exclude = {});

  // Asks for an update (see VScheduler). The default hands it to the
  // scheduler; an object may override it to decide otherwise.
  virtual void request(const VRequest& request, double delay);
  // A parameter of this object changed through context: queues an update
  // with the scheduler, whatever request decides.
  void scheduleUpdate(const Tessel::StrongPtr<ValuePool>& context) override;

  // Recomputes the outputs from the inputs, read and written through
  // context. Called by the scheduler under the scene lock, after the handlers
  // of fired actions. The default does nothing.
  virtual void update(const Tessel::StrongPtr<ValuePool>& context);
  // Called on the update after the action of the input named input fired
  // (once per firing batch). The default does nothing.
  virtual void actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context);

  // Gives context its own copy of every context-scoped input value (see
  // VParameter::makeLocal); renderers call it for what they draw.
  void makeValuesLocal(const Tessel::StrongPtr<ValuePool>& context);

  AttachErrorCode attach(const std::string& input, const Tessel::StrongPtr<VSlotContainer>& source,
                         const std::string& output) override;

  // An update whose work is long returns it from here instead of doing it in
  // update: called like update, under the scene lock, it reads the inputs and
  // returns the computation that the scheduler runs without the lock (see
  // computations.h). The default runs update and returns no computation.
  virtual UpdateComputation prepareUpdate(const Tessel::StrongPtr<ValuePool>& context);

  // The scheduler's entry: action handlers, then prepareUpdate; returns its computation.
  UpdateComputation runUpdate(const Tessel::StrongPtr<ValuePool>& context);

 protected:
  VObject() = default;
  // Called once the object is registered under its final name.
  virtual void published() {}

 private:
  VParameterOwner* parameterOwner() override { return this; }
  void publish(const std::string& proposedName);
  bool dependsOn(const VObject* upstream) const;

  Tessel::WeakPtr<VCreatorBase> creator_;
  bool removed_ = false;
};

// Every live scene object, in registration order.
std::vector<Tessel::StrongPtr<VObject>> SceneObjects();

}  // namespace Qorn
