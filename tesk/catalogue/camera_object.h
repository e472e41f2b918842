#pragma once

#include "tesk/catalogue/viewed_object.h"
#include "tesk/data/bounding_box.h"
#include "tesk/render/camera.h"
#include "tesk/values/vector3.h"

namespace Qorn {

// The scene's camera. Every setting is per viewer (context-scoped), so each
// viewer keeps its own view of the same scene; the view actions act in the
// context they are fired through. It sits in the camera band of render
// categories: it sets up the frame and draws nothing.
class CameraObject : public ViewedObject {
 public:
  static constexpr int kRenderCategory = -200000;
  static constexpr const char* kPosition = "Position";        // VVector3
  static constexpr const char* kTarget = "Target";            // VVector3, the point looked at
  static constexpr const char* kUp = "Up";                    // VVector3
  static constexpr const char* kFieldOfView = "FieldOfView";  // double, vertical, degrees
  static constexpr const char* kNear = "Near";                // double
  static constexpr const char* kFar = "Far";                  // double
  static constexpr const char* kProjection = "Projection";    // VEnum Perspective/Orthographic
  static constexpr const char* kTopView = "TopView";
  static constexpr const char* kFrontView = "FrontView";
  static constexpr const char* kSideView = "SideView";
  static constexpr const char* kResetView = "ResetView";

  static constexpr VVector3 kDefaultPosition{2.2, 1.6, 3.0};

  CameraObject();
  int RenderCategory() const override { return kRenderCategory; }

  // Where the camera stands, what it looks at and which way is up.
  struct Pose {
    VVector3 position, target, up;
  };
  // The pose as seen through context.
  Pose poseFor(const Tessel::StrongPtr<ValuePool>& context) const;
  // The pose resetViewTo(bounds, context) would give, without moving the
  // camera (the pose through context for empty bounds).
  Pose framedPose(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context) const;
  // Position and an orthonormal frame looking at the target. A degenerate
  // pose (target at the position, up along the view) still gives a valid frame.
  static VCamera CameraOf(const Pose& pose);
  // CameraOf(poseFor(context)).
  VCamera cameraFor(const Tessel::StrongPtr<ValuePool>& context) const;

  void actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context) override;

  // True when Near or Far was written through context (or globally, or is
  // wired): the viewer then keeps them; otherwise it fits the clipping range
  // to what it draws before every frame.
  bool hasExplicitClipping(const Tessel::StrongPtr<ValuePool>& context) const;
  // True while position, target and up were never written through context
  // (nor globally): the camera still sits where it was made.
  bool isUnmoved(const Tessel::StrongPtr<ValuePool>& context) const;
  // What ResetView does, framing bounds (nothing happens for empty bounds).
  void resetViewTo(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context);

 private:
  bool isUnwritten(const char* input, const Tessel::StrongPtr<ValuePool>& context) const;
  void lookFrom(VVector3 direction, VVector3 up, const data::BoundingBox& bounds,
                const Tessel::StrongPtr<ValuePool>& context);
  void setOwnInput(const char* input, const Tessel::StrongPtr<VValueBase>& value,
                   const Tessel::StrongPtr<ValuePool>& context);
};

}  // namespace Qorn
