#pragma once

#include "tesk/catalogue/camera_object.h"
#include "tesk/catalogue/computed_object.h"
#include "tesk/catalogue/viewed_object.h"
#include "tesk/data/shared_data.h"
#include "tesk/render/camera_navigation.h"
#include "tesk/render/display_module.h"
#include "tesk/render/interaction_event.h"
#include "tesk/values/parameter.h"

namespace Qorn {

// The plain backdrop behind everything a viewer draws; drawn first after the
// camera band, and like any drawn object it may be left out of a capture.
class BackgroundObject : public ViewedObject, public VBackdrop {
 public:
  static constexpr int kRenderCategory = -50000;
  static constexpr const char* kColor = "Color";  // VColor, per viewer
  BackgroundObject();
  int RenderCategory() const override { return kRenderCategory; }
  data::Color backdropColor(const Tessel::StrongPtr<ValuePool>& context) const override;
};

// A named colour map published as data, for display modules' Colormap inputs.
class ColormapObject : public ComputedObject {
 public:
  static constexpr const char* kOutput = "Colormap";
  ColormapObject();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedColormap>> colormap_;
};

// The viewers' mouse and keyboard: the one provider of the interaction event.
// The event is per viewer: what happens in one viewer is written through that
// viewer's context.
class InteractionInput : public VObject {
 public:
  static constexpr const char* kOutput = "Interaction";
  InteractionInput();
};

// Turns drags and wheel turns into camera moves: it consumes the interaction
// event and steers its camera in the context the event came through.
class CameraNavigator : public VObject {
 public:
  static constexpr const char* kInput = CameraNavigation::kInput;
  static constexpr const char* kOrbitSpeed = CameraNavigation::kOrbitSpeed;
  static constexpr const char* kZoomSpeed = CameraNavigation::kZoomSpeed;
  CameraNavigator();

  // The camera it steers: the one given, or when none was given or it has
  // left the scene, the scene's first camera; empty when there is none.
  Tessel::StrongPtr<CameraObject> camera() const;
  void setCamera(const Tessel::StrongPtr<CameraObject>& camera);

  // Steers the camera by the event received through context (see CameraNavigation).
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  mutable Tessel::WeakPtr<CameraObject> camera_;  // guarded by the scene lock
  CameraNavigation navigation_;
};

}  // namespace Qorn
