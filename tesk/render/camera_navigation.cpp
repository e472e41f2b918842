/*
 * Turns interaction events read from a navigator's input into camera moves. consume keeps one
 * ContextState per context and drops an event value it has already handled. A held left or right
 * button runs a drag, and each later event of the same gesture orbits or pans. A wheel change
 * zooms. The helpers read the camera pose from its settings inputs and write new values only into
 * inputs that are not wired. While a drag lasts, the event is republished carrying the navigator's
 * grabber.
 */
#include "tesk/render/camera_navigation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tesk/render/view_camera.h"

namespace Qorn {

namespace {

using Event = VInteractionEvent;
// Only these two buttons start or continue a drag; other bits of the event state are ignored.
constexpr uint32_t kDragButtons = Event::kLeft | Event::kRight;
// The navigator does not know the viewport; a pan moves the scene as if the
// view were this many pixels high.
constexpr double kAssumedViewHeight = 600;

VVector3 Add(VVector3 a, VVector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VVector3 Subtract(VVector3 a, VVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VVector3 Scale(VVector3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(VVector3 a, VVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VVector3 Cross(VVector3 a, VVector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(VVector3 a) { return std::sqrt(Dot(a, a)); }

// v rotated by angle (radians) around the unit axis (Rodrigues).
VVector3 Rotate(VVector3 v, VVector3 axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Scale(v, c), Scale(Cross(axis, v), s)), Scale(axis, Dot(axis, v) * (1 - c)));
}

// Compares positions, button state, gesture id and texts; the wheel fields and the grabber are not
// compared, so a repeat differing only there counts as the same event.
bool SameApartFromWheel(const Event& a, const Event& b) {
  return a.x == b.x && a.y == b.y && a.posx == b.posx && a.posy == b.posy && a.state == b.state &&
         a.interactionId == b.interactionId && a.text == b.text && a.releasedText == b.releasedText;
}

// Writes a camera input through context unless it is wired (then it shows
// what feeds it, and the navigator leaves it alone).
void SetCameraInput(VViewCamera& camera, const char* input, VVector3 value,
                    const Tessel::StrongPtr<ValuePool>& context) {
  // Only the first input of that name is touched, and the value goes to the own parameter through
  // context.
  auto slot = camera.settings().getSlot(input);
  if (slot && !slot->isFed()) slot->ownParameter()->notifyValueChange(MakeValue(value), context);
}

struct CameraPose {
  VVector3 position, target, up;
  double fieldOfView;
};

// readInput yields T() for a missing or mistyped input, so such a pose field reads as a zero
// vector or a zero field of view.
CameraPose PoseOf(const VViewCamera& camera, const Tessel::StrongPtr<ValuePool>& context) {
  const VSlotContainer& settings = camera.settings();
  return {settings.readInput<VVector3>(VViewCamera::kPosition, context),
          settings.readInput<VVector3>(VViewCamera::kTarget, context),
          settings.readInput<VVector3>(VViewCamera::kUp, context),
          settings.readInput<double>(VViewCamera::kFieldOfView, context)};
}

// Example: 0.5 degrees per pixel and dx = 10 turn the offset -5 degrees around up. Up needs only
// the second rotation, because turning around frame.up leaves it unchanged. The target is not
// written.
void Orbit(VViewCamera& camera, double dx, double dy, double degreesPerPixel,
           const Tessel::StrongPtr<ValuePool>& context) {
  const CameraPose pose = PoseOf(camera, context);
  const VCamera frame = camera.cameraFor(context);
  const double radians = degreesPerPixel * std::numbers::pi / 180;
  // Dragging to the right turns the scene to the right, dragging up tips
  // it towards the viewer: the camera moves the other way round the target.
  VVector3 offset = Subtract(pose.position, pose.target);
  VVector3 up = frame.up;
  offset = Rotate(offset, frame.up, -dx * radians);
  offset = Rotate(offset, frame.right, dy * radians);
  up = Rotate(up, frame.right, dy * radians);
  SetCameraInput(camera, VViewCamera::kPosition, Add(pose.target, offset), context);
  SetCameraInput(camera, VViewCamera::kUp, up, context);
}

// The field of view is in degrees, and pi/360 takes half of it. Example: distance 10 and 90
// degrees give tan 1, so 20/600 world units per pixel; dx = 30 then moves position and target 1
// unit against right, keeping the view direction.
void Pan(VViewCamera& camera, double dx, double dy, const Tessel::StrongPtr<ValuePool>& context) {
  const CameraPose pose = PoseOf(camera, context);
  const VCamera frame = camera.cameraFor(context);
  const double distance = Length(Subtract(pose.position, pose.target));
  const double worldPerPixel =
      2 * distance * std::tan(pose.fieldOfView * std::numbers::pi / 360) / kAssumedViewHeight;
  // The scene follows the pointer: the camera moves against the drag.
  const VVector3 shift = Add(Scale(frame.right, -dx * worldPerPixel), Scale(frame.up, -dy * worldPerPixel));
  SetCameraInput(camera, VViewCamera::kPosition, Add(pose.position, shift), context);
  SetCameraInput(camera, VViewCamera::kTarget, Add(pose.target, shift), context);
}

// The negated test also returns on a NaN distance. Example: share 0.1 and 2 steps give factor
// 0.81, taking distance 10 to 8.1, while -1 step gives 11.11. The share is capped at 0.9, and the
// clamp keeps the camera off its target. Only position moves, along the existing offset.
void Zoom(VViewCamera& camera, double steps, double sharePerStep, const Tessel::StrongPtr<ValuePool>& context) {
  const CameraPose pose = PoseOf(camera, context);
  const VVector3 offset = Subtract(pose.position, pose.target);
  const double distance = Length(offset);
  if (!(distance > 0)) return;
  const double factor = std::pow(1 - std::clamp(sharePerStep, 0.0, 0.9), steps);
  const double newDistance = std::clamp(distance * factor, 1e-6, 1e9);
  SetCameraInput(camera, VViewCamera::kPosition, Add(pose.target, Scale(offset, newDistance / distance)), context);
}

}  // namespace

void CameraNavigation::consume(const VSlotContainer& navigator, const SteeredCamera& steeredCamera,
                               const Tessel::StrongPtr<ValuePool>& context) {
  const auto slot = navigator.getSlot(kInput);
  if (!slot) return;
  const Tessel::StrongPtr<VValueBase> value = slot->getValueBase(context);
  auto* typed = dynamic_cast<const VTypedValueBase<Event>*>(value.get());
  // A null context shares the state of key 0.
  ContextState& state = states_[context ? context->id() : 0];
  if (!typed || value == state.lastSeen) return;
  const Event event = typed->getValue();
  const Event previous = state.lastEvent;
  const bool hadPrevious = state.hasLastEvent;
  // The event is recorded before the grabber test, so events grabbed by others still serve as the
  // previous event for the wheel comparison.
  state.lastSeen = value;
  state.lastEvent = event;
  state.hasLastEvent = true;

  if (event.grabber && event.grabber != state.grabber) return;
  const Tessel::StrongPtr<VViewCamera> camera = steeredCamera();
  if (!camera) return;

  // Hands the event back with grabber (or without), through the parameter
  // the input reads: the interaction output it is wired to.
  auto publishGrabber = [&](Tessel::StrongPtr<Event::InteractionGrabber> grabber) {
    auto parameter = Tessel::DynamicCast<VValueParameter<Event>>(slot->getParameter());
    if (!parameter) return;
    Event marked = event;
    marked.grabber = std::move(grabber);
    parameter->setValue(marked, context);
    // The value just written becomes lastSeen, so the next update does not take this republished
    // event as a new one.
    state.lastSeen = slot->getValueBase(context);
  };

  const uint32_t buttons = event.state & kDragButtons;
  if (state.dragging) {
    // A drag continues only while its button stays held within the same gesture id; deltas are
    // taken from the last position, which is then moved on.
    if ((buttons & state.dragButton) && event.interactionId == state.dragId) {
      const double dx = event.x - state.dragX, dy = event.y - state.dragY;
      state.dragX = event.x;
      state.dragY = event.y;
      if (state.dragButton == Event::kLeft)
        Orbit(*camera, dx, dy, navigator.readInput<double>(kOrbitSpeed, context), context);
      else
        Pan(*camera, dx, dy, context);
      return;
    }
    // Ending the drag does not return: the same event falls through, so releasing left while right
    // is held starts a pan at once.
    state.dragging = false;
    state.grabber.reset();
    if (event.grabber) publishGrabber(nullptr);
  }

  if (buttons) {
    // A press that starts a drag (left wins when both are held).
    state.dragging = true;
    state.dragButton = (buttons & Event::kLeft) ? Event::kLeft : Event::kRight;
    state.dragId = event.interactionId;
    state.dragX = event.x;
    state.dragY = event.y;
    state.grabber = Tessel::MakeStrong<Event::InteractionGrabber>();
    publishGrabber(state.grabber);
    return;
  }

  // Example: previous wheel 3 and event wheel 5 give 2 steps. The relative value is used only for
  // a first event or an exact repeat; otherwise steps stays 0.
  double steps = 0;
  if (hadPrevious && event.wheel != previous.wheel) steps = event.wheel - previous.wheel;
  else if (!hadPrevious || SameApartFromWheel(event, previous)) steps = event.wheelRelative;
  if (steps != 0 && std::isfinite(steps))
    Zoom(*camera, steps, navigator.readInput<double>(kZoomSpeed, context), context);
}

}  // namespace Qorn
