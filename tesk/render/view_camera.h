#pragma once

#include "tesk/core/reference.h"
#include "tesk/data/bounding_box.h"
#include "tesk/objects/slot_container.h"
#include "tesk/render/camera.h"
#include "tesk/values/value_pool.h"
#include "tesk/values/vector3.h"

namespace Qorn {

// The camera a viewer looks through, as the renderer and the navigator see
// it: the first object of the camera band that is one sets the view. Its
// settings are inputs under the names below, per viewer. The scene's camera
// object (catalogue/camera_object.h) builds on this folder, so the renderer
// reaches it only through this.
class VViewCamera : public Tessel::ReferenceBase<VViewCamera> {
 public:
  static constexpr const char* kPosition = "Position";        // VVector3
  static constexpr const char* kTarget = "Target";            // VVector3, the point looked at
  static constexpr const char* kUp = "Up";                    // VVector3
  static constexpr const char* kFieldOfView = "FieldOfView";  // double, vertical, degrees
  static constexpr const char* kNear = "Near";                // double
  static constexpr const char* kFar = "Far";                  // double
  static constexpr const char* kProjection = "Projection";    // VEnum Perspective/Orthographic

  // Where a new camera sits; its default view looks from here at the origin.
  static constexpr VVector3 kDefaultPosition{2.2, 1.6, 3.0};

  ~VViewCamera() override = default;

  // The inputs that hold the settings, under the names above.
  virtual const VSlotContainer& settings() const = 0;
  virtual VSlotContainer& settings() = 0;

  // Where a camera stands, what it looks at and which way is up.
  struct Pose {
    VVector3 position, target, up;
  };
  // The pose as seen through context.
  virtual Pose poseFor(const Tessel::StrongPtr<ValuePool>& context) const = 0;
  // The pose resetViewTo(bounds, context) would give, without moving the
  // camera (the pose through context for empty bounds).
  virtual Pose framedPose(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context) const = 0;
  // Position and an orthonormal frame looking at the target. A degenerate
  // pose (target at the position, up along the view) still gives a valid frame.
  static VCamera CameraOf(const Pose& pose);
  // The camera as seen through context: CameraOf(poseFor(context)).
  VCamera cameraFor(const Tessel::StrongPtr<ValuePool>& context) const { return CameraOf(poseFor(context)); }
  // True when Near or Far was written through context (or globally, or is
  // wired): the viewer then keeps them; otherwise it fits the clipping range
  // to what it draws before every frame.
  virtual bool hasExplicitClipping(const Tessel::StrongPtr<ValuePool>& context) const = 0;
  // True while position, target and up were never written through context
  // (nor globally): the camera still sits where it was made.
  virtual bool isUnmoved(const Tessel::StrongPtr<ValuePool>& context) const = 0;
  // Frames bounds from the default direction, as the camera's ResetView does
  // (nothing happens for empty bounds).
  virtual void resetViewTo(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context) = 0;
};

}  // namespace Qorn
