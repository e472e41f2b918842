#pragma once

#include "tesk/catalogue/scene_furniture.h"
#include "tesk/render/viewer.h"

namespace Qorn {

// The scene the application starts with: one viewer, whose value context is
// named "MonoViewer", with its camera, background, mouse and keyboard and a
// camera navigator wired to them; no data.
struct DefaultScene {
  Tessel::StrongPtr<Viewer> viewer;
  Tessel::StrongPtr<CameraObject> camera;
  Tessel::StrongPtr<BackgroundObject> background;
  Tessel::StrongPtr<InteractionInput> interaction;
  Tessel::StrongPtr<CameraNavigator> navigator;
};

// Registers the built-in creators (once) and builds the default scene through
// them. A name already taken (a second call) gets a numeric suffix, as any
// new object's name does.
DefaultScene BuildDefaultScene();

}  // namespace Qorn
