#pragma once

#include "tesk/catalogue/viewed_object.h"
#include "tesk/data/bounding_box.h"
#include "tesk/render/camera.h"
#include "tesk/render/view_camera.h"
#include "tesk/values/vector3.h"

namespace Qorn {

// The scene's camera. Every setting is per viewer (context-scoped), so each
// viewer keeps its own view of the same scene; the view actions act in the
// context they are fired through. It sits in the camera band of render
// categories: it sets up the frame and draws nothing.
//
// Its settings are the inputs VViewCamera names (Position, Target, Up,
// FieldOfView, Near, Far, Projection), and these actions:
class CameraObject : public ViewedObject, public VViewCamera {
 public:
  static constexpr int kRenderCategory = -200000;
  static constexpr const char* kTopView = "TopView";
  static constexpr const char* kFrontView = "FrontView";
  static constexpr const char* kSideView = "SideView";
  static constexpr const char* kResetView = "ResetView";

  CameraObject();
  int RenderCategory() const override { return kRenderCategory; }

  const VSlotContainer& settings() const override { return *this; }
  VSlotContainer& settings() override { return *this; }
  Pose poseFor(const Tessel::StrongPtr<ValuePool>& context) const override;
  Pose framedPose(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context) const override;

  void actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context) override;

  bool hasExplicitClipping(const Tessel::StrongPtr<ValuePool>& context) const override;
  bool isUnmoved(const Tessel::StrongPtr<ValuePool>& context) const override;
  // What ResetView does, framing bounds (nothing happens for empty bounds).
  void resetViewTo(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  bool isUnwritten(const char* input, const Tessel::StrongPtr<ValuePool>& context) const;
  void lookFrom(VVector3 direction, VVector3 up, const data::BoundingBox& bounds,
                const Tessel::StrongPtr<ValuePool>& context);
  void setOwnInput(const char* input, const Tessel::StrongPtr<VValueBase>& value,
                   const Tessel::StrongPtr<ValuePool>& context);
};

}  // namespace Qorn
