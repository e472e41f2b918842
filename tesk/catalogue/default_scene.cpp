#include "tesk/catalogue/default_scene.h"

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/objects/creator.h"

namespace Qorn {

namespace {

// A new object from the registered creator of that name, as the object type
// the creator makes.
template <class T>
Tessel::StrongPtr<T> CreateFrom(const std::string& creatorName, const std::string& objectName) {
  auto creator = Tessel::DynamicCast<VCreatorBase>(
      VManagedObject::find(typeid(VInputCreatorBase), creatorName).lock());
  if (!creator) return {};
  return Tessel::DynamicCast<T>(creator->create(VCreationRequest{objectName, {}}));
}

}  // namespace

DefaultScene BuildDefaultScene() {
  RegisterBuiltinCreators();
  DefaultScene scene;
  // The viewer first, so everything drawn after it joins its selection.
  scene.viewer = CreateFrom<Viewer>("Scene/Viewer", "MonoViewer");
  scene.camera = CreateFrom<CameraObject>("Scene/Camera", "Camera");
  scene.background = CreateFrom<BackgroundObject>("Scene/Background", "Background");
  scene.interaction = CreateFrom<InteractionInput>("Scene/MouseKeyboard", "MouseKeyboard");
  scene.navigator = CreateFrom<CameraNavigator>("Scene/CameraNavigator", "CameraNavigator");
  scene.navigator->attach(CameraNavigator::kInput, scene.interaction, InteractionInput::kOutput);
  scene.navigator->setCamera(scene.camera);
  return scene;
}

}  // namespace Qorn
