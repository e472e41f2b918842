/*
 * Keeps a camera pose per viewer: every setting is a context-scoped input, so readInput and the
 * writes below act only on the value context they are given. The view actions either frame the
 * bounds of what the viewer draws through FitToBounds or, with nothing drawn, swing the camera
 * around its current target at its current distance. Every write goes through setOwnInput, which
 * leaves wired inputs alone. The isUnwritten queries report whether Near, Far or the pose still
 * hold their defaults.
 */
#include "tesk/catalogue/camera_object.h"

#include <cmath>

#include "tesk/render/scene_bounds.h"
#include "tesk/render/world_view.h"
#include "tesk/values/enum_value.h"

namespace Qorn {

namespace {

VVector3 Minus(VVector3 a, VVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VVector3 Plus(VVector3 a, VVector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VVector3 Scaled(VVector3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(VVector3 a, VVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(VVector3 a) { return std::sqrt(Dot(a, a)); }

constexpr VVector3 kDefaultTarget{0, 0, 0};
constexpr VVector3 kDefaultUp{0, 1, 0};
constexpr double kDefaultFieldOfView = 45;

// Context-scoped options: the value lives in each viewer's context rather than once per object.
InputOptions PerViewer(const char* help) { return {.help = help, .contextScoped = true}; }

}  // namespace

CameraObject::CameraObject() {
  addInput<VVector3>(kPosition, kDefaultPosition, PerViewer("Where the camera is"));
  addInput<VVector3>(kTarget, kDefaultTarget, PerViewer("The point the camera looks at"));
  addInput<VVector3>(kUp, kDefaultUp, PerViewer("Which way is up on screen"));
  addInput<double>(kFieldOfView, kDefaultFieldOfView,
                   {.help = "Vertical opening angle in degrees (perspective)", .contextScoped = true, .min = 1, .max = 170});
  // Until Near or Far is written, each frame fits them to what the viewer
  // draws, so data of any size and place is neither cut nor lost.
  addInput<double>(kNear, 0.01,
                   {.help = "Nearest distance drawn; until Near or Far is set, fitted to what the viewer draws "
                            "before every frame",
                    .contextScoped = true, .min = 1e-6, .max = 1e6});
  addInput<double>(kFar, 100.0,
                   {.help = "Farthest distance drawn; until Near or Far is set, fitted to what the viewer draws "
                            "before every frame",
                    .contextScoped = true, .min = 1e-5, .max = 1e9});
  // Position, Target, Up, Near and Far are marked derived until set. FieldOfView and Projection
  // are not marked, so they hold their defaults until changed.
  for (const char* derived : {kPosition, kTarget, kUp, kNear, kFar})
    getSlot(derived)->ownParameter()->properties().setValue(kDerivedUntilSet, MakeValue(true));
  addInput<VEnum>(kProjection, VEnum({"Perspective", "Orthographic"}, 0), PerViewer("How depth is shown"));
  addAction(kTopView, PerViewer("Look straight down, framing everything the viewer draws"));
  addAction(kFrontView, PerViewer("Look from the front (+z), framing everything the viewer draws"));
  addAction(kSideView, PerViewer("Look from the right side (+x), framing everything the viewer draws"));
  addAction(kResetView, PerViewer("Back to the initial direction, up and field of view, framing everything the viewer draws"));
}

VViewCamera::Pose CameraObject::poseFor(const Tessel::StrongPtr<ValuePool>& context) const {
  return {readInput<VVector3>(kPosition, context), readInput<VVector3>(kTarget, context),
          readInput<VVector3>(kUp, context)};
}

VViewCamera::Pose CameraObject::framedPose(const data::BoundingBox& bounds,
                                            const Tessel::StrongPtr<ValuePool>& context) const {
  if (bounds.empty()) return poseFor(context);
  // home points from the default target to the default position. Negated and normalised, it is the
  // default viewing direction handed to FitToBounds, and Up is reset to the default rather than
  // kept.
  const VVector3 home = Minus(kDefaultPosition, kDefaultTarget);
  const CameraPlacement placement =
      FitToBounds(bounds, Scaled(home, -1 / Length(home)), readInput<double>(kFieldOfView, context));
  return {placement.position, placement.target, kDefaultUp};
}

void CameraObject::actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context) {
  if (input == kTopView) {
    // Looking down the y axis, +y cannot serve as up, so -z is used as up on screen for the top
    // view.
    lookFrom({0, 1, 0}, {0, 0, -1}, DrawnSceneBounds(context), context);
  } else if (input == kFrontView) {
    lookFrom({0, 0, 1}, {0, 1, 0}, DrawnSceneBounds(context), context);
  } else if (input == kSideView) {
    lookFrom({1, 0, 0}, {0, 1, 0}, DrawnSceneBounds(context), context);
  } else if (input == kResetView) {
    // The defaults, FieldOfView included, are written before framing so that framedPose reads the
    // reset field of view. With nothing drawn, resetViewTo returns early and these defaults stand.
    // An unknown action name falls through every branch and changes nothing.
    setOwnInput(kPosition, MakeValue(kDefaultPosition), context);
    setOwnInput(kTarget, MakeValue(kDefaultTarget), context);
    setOwnInput(kUp, MakeValue(kDefaultUp), context);
    setOwnInput(kFieldOfView, MakeValue(kDefaultFieldOfView), context);
    resetViewTo(DrawnSceneBounds(context), context);
  }
}

bool CameraObject::isUnwritten(const char* input, const Tessel::StrongPtr<ValuePool>& context) const {
  auto slot = getSlot(input);
  // A missing slot or a wired one counts as written, so for such inputs hasExplicitClipping is
  // true and isUnmoved is false.
  return slot && !slot->isFed() && slot->ownParameter()->isUnwritten(context);
}

bool CameraObject::hasExplicitClipping(const Tessel::StrongPtr<ValuePool>& context) const {
  return !isUnwritten(kNear, context) || !isUnwritten(kFar, context);
}

bool CameraObject::isUnmoved(const Tessel::StrongPtr<ValuePool>& context) const {
  return isUnwritten(kPosition, context) && isUnwritten(kTarget, context) && isUnwritten(kUp, context);
}

void CameraObject::resetViewTo(const data::BoundingBox& bounds, const Tessel::StrongPtr<ValuePool>& context) {
  if (bounds.empty()) return;
  const Pose pose = framedPose(bounds, context);
  setOwnInput(kPosition, MakeValue(pose.position), context);
  setOwnInput(kTarget, MakeValue(pose.target), context);
  setOwnInput(kUp, MakeValue(pose.up), context);
}

void CameraObject::lookFrom(VVector3 direction, VVector3 up, const data::BoundingBox& bounds,
                            const Tessel::StrongPtr<ValuePool>& context) {
  // With something drawn, the view frames all of it.
  if (!bounds.empty()) {
    const CameraPlacement placement =
        FitToBounds(bounds, Scaled(direction, -1), readInput<double>(kFieldOfView, context));
    setOwnInput(kPosition, MakeValue(placement.position), context);
    setOwnInput(kTarget, MakeValue(placement.target), context);
    setOwnInput(kUp, MakeValue(up), context);
    return;
  }
  const VVector3 target = readInput<VVector3>(kTarget, context);
  const VVector3 position = readInput<VVector3>(kPosition, context);
  double distance = Length(Minus(position, target));
  // The negated comparison also catches NaN, so a zero, tiny or non-finite distance falls back to
  // the default camera distance. Example: target (0,0,0) and position (3,4,0) give a distance of
  // 5, and TopView moves the camera to (0,5,0) while Target stays unwritten.
  if (!(distance > 1e-9) || !std::isfinite(distance)) distance = Length(Minus(kDefaultPosition, kDefaultTarget));
  setOwnInput(kPosition, MakeValue(Plus(target, Scaled(direction, distance))), context);
  setOwnInput(kUp, MakeValue(up), context);
}

void CameraObject::setOwnInput(const char* input, const Tessel::StrongPtr<VValueBase>& value,
                               const Tessel::StrongPtr<ValuePool>& context) {
  // A wired input shows what feeds it; the view actions never write into
  // another object's output.
  auto slot = getSlot(input);
  // Fed slots are skipped silently, so an action on a partly wired camera may change only some of
  // its inputs.
  if (slot && !slot->isFed()) slot->ownParameter()->notifyValueChange(value, context);
}

}  // namespace Qorn
