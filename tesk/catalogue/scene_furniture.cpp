/*
 * Sets up the scene's supporting objects: a per-viewer backdrop colour, a built-in colour map
 * published as shared data, the per-viewer interaction output, and a navigator that steers a
 * camera. The navigator holds a weak link to its camera, read and written under the scene lock.
 * Its update hands navigation a lookup rather than a camera, and the lookup falls back to the
 * scene's first camera when the link is gone.
 */
#include "tesk/catalogue/scene_furniture.h"

#include <algorithm>

#include "tesk/core/scene_lock.h"
#include "tesk/values/color_value.h"
#include "tesk/values/enum_value.h"

namespace Qorn {

BackgroundObject::BackgroundObject() {
  addInput<VColor>(kColor, VColor{0.11, 0.12, 0.15, 1},
                   {.help = "The colour behind the scene", .contextScoped = true});
}

data::Color BackgroundObject::backdropColor(const Tessel::StrongPtr<ValuePool>& context) const {
  // The backdrop is always drawn fully opaque.
  return DrawColor(readInput<VColor>(kColor, context), 1.0);
}

ColormapObject::ColormapObject() {
  const auto names = data::ColormapNames();
  // The Name choice lists every built-in map and starts on the first.
  addInput<VEnum>("Name", VEnum(std::vector<std::string>(names.begin(), names.end()), 0),
                  {.help = "Which built-in map"});
  addInput<bool>("Reverse", false, {.help = "Run the map from its last colour to its first"});
  colormap_ = addOutput<data::SharedColormap>(kOutput, nullptr, {.help = "The map, for display modules' Colormap inputs"});
}

void ColormapObject::update(const Tessel::StrongPtr<ValuePool>& context) {
  data::Colormap map = data::NamedColormap(readInput<VEnum>("Name", context).selectedName());
  if (readInput<bool>("Reverse", context)) {
    // Reversing the stops and mirroring their positions keeps them ascending: stops at 0, 0.3 and
    // 1 become 0, 0.7 and 1 with the colours in reverse order.
    std::reverse(map.stops.begin(), map.stops.end());
    for (auto& stop : map.stops) stop.position = 1.0f - stop.position;
  }
  colormap_->setValue(data::Share(std::move(map)), context);
}

InteractionInput::InteractionInput() {
  addOutput<VInteractionEvent>(kOutput, VInteractionEvent(),
                               {.help = "The latest mouse, wheel or keyboard event of each viewer", .contextScoped = true});
}

CameraNavigator::CameraNavigator() {
  addInput<VInteractionEvent>(kInput, VInteractionEvent(),
                              {.help = "Wire the mouse and keyboard's Interaction output here"});
  addInput<double>(kOrbitSpeed, 0.5, {.help = "Degrees the camera orbits per pixel dragged", .min = 0, .max = 10});
  addInput<double>(kZoomSpeed, 0.1, {.help = "Share of the distance one wheel step zooms", .min = 0, .max = 0.9});
}

Tessel::StrongPtr<CameraObject> CameraNavigator::camera() const {
  SceneLock lock(SceneMutex());
  // A camera that has left the scene counts as no link even while something still holds it.
  if (auto linked = camera_.lock(); linked && !linked->isRemoved()) return linked;
  // A saved scene rebuilds the camera and the navigator as new objects, and
  // the link is no value a script can carry: a navigator without a live
  // camera steers the scene's first camera and keeps to it.
  for (const auto& object : SceneObjects())
    if (auto found = Tessel::DynamicCast<CameraObject>(object)) {
      // camera_ is mutable so this const getter can keep the camera it found.
      camera_ = found;
      return found;
    }
  return {};
}

void CameraNavigator::setCamera(const Tessel::StrongPtr<CameraObject>& camera) {
  SceneLock lock(SceneMutex());
  camera_ = camera;
}

void CameraNavigator::update(const Tessel::StrongPtr<ValuePool>& context) {
  // The camera is resolved through camera() whenever navigation asks for it.
  navigation_.consume(*this, [this] { return Tessel::StrongPtr<VViewCamera>(camera()); }, context);
}

}  // namespace Qorn
