/*
 * Turns camera settings or bare bounds into a VWorldView: the eye position and frame, near and
 * far, and the frustum extents. CameraWorldView reads the pose and settings through a context. It
 * fits the clipping range to the drawn bounds unless near or far were set, then refuses a
 * non-positive or inverted range. FitToBounds places a camera along a direction so that the
 * bounding sphere fits the vertical opening. FittedWorldView uses it from the default direction
 * when the scene has no camera. BoundingRadius and IsFramable guard against empty or non-finite
 * bounds.
 */
#include "tesk/render/world_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "tesk/values/enum_value.h"

namespace Qorn {

namespace {

constexpr double kDefaultFieldOfView = 45;
// The share of the view the fitted scene fills, so it does not touch the edges.
constexpr double kFitMargin = 1.15;

double Length(VVector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
double HalfAngleTangent(double fieldOfViewDegrees) {
  // This is half the angle in radians, fov * pi / 360. For example, 45 degrees gives tan(22.5°) ≈
  // 0.414.
  return std::tan(fieldOfViewDegrees * std::numbers::pi / 360.0);
}

// Half the box's diagonal: a box of any size, however far from the origin,
// is framed by its own extent. A single point gets a unit sphere.
double BoundingRadius(const data::BoundingBox& bounds) {
  if (bounds.empty()) return 1.0;
  const data::Vec3 size = bounds.size();
  // A 2 x 2 x 1 box has a diagonal of 3, so its radius is 1.5. A single point has radius 0 and
  // falls back to 1 on the next line.
  const double radius = 0.5 * std::sqrt(double{size.x} * size.x + double{size.y} * size.y + double{size.z} * size.z);
  return radius > 0 && std::isfinite(radius) ? radius : 1.0;
}

// Far over near at most this: beyond it a perspective depth buffer loses
// the nearer part of the scene.
constexpr double kMaxDepthRatio = 1e4;
// The share of the depth span added in front of and behind the bounds.
constexpr double kClippingMargin = 0.02;

}  // namespace

bool CameraWorldView(const VViewCamera& camera, const Tessel::StrongPtr<ValuePool>& context, double aspect,
                     const data::BoundingBox& drawn, VWorldView& view, std::string& reason, bool frameDrawn) {
  const VSlotContainer& settings = camera.settings();
  const VViewCamera::Pose pose = frameDrawn ? camera.framedPose(drawn, context) : camera.poseFor(context);
  view.camera = VViewCamera::CameraOf(pose);
  view.nearVal = settings.readInput<double>(VViewCamera::kNear, context);
  view.farVal = settings.readInput<double>(VViewCamera::kFar, context);
  // Fitting runs before the check, so a fitted range is what gets validated.
  if (!camera.hasExplicitClipping(context)) FitClippingRange(view, drawn);
  // The tests are written as negations so that a NaN near or far fails as well.
  if (!(view.farVal > view.nearVal) || !(view.nearVal > 0)) {
    reason = "the camera's Far distance must be greater than its Near distance, and Near greater than 0";
    return false;
  }
  const double fieldOfView = settings.readInput<double>(VViewCamera::kFieldOfView, context);
  view.orthographic =
      settings.readInput<VEnum>(VViewCamera::kProjection, context).selectedName() == "Orthographic";
  // In perspective the frustum is measured at the near plane. With near 0.1 and a field of view of
  // 90, top is 0.1.
  double top = view.nearVal * HalfAngleTangent(fieldOfView);
  if (view.orthographic) {
    const VVector3 target = pose.target;
    const VVector3 p = view.camera.position;
    double distance = Length({target.x - p.x, target.y - p.y, target.z - p.z});
    // A target at the eye, or a non-finite distance, falls back to 1 so that top stays finite.
    if (!(distance > 0) || !std::isfinite(distance)) distance = 1;
    top = distance * HalfAngleTangent(fieldOfView);
  }
  view.top = top;
  view.bottom = -top;
  view.right = top * aspect;
  view.left = -top * aspect;
  return true;
}

bool IsFramable(const data::BoundingBox& bounds) {
  if (bounds.empty()) return false;
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(bounds.min[axis]) || !std::isfinite(bounds.max[axis])) return false;
  return true;
}

void FitClippingRange(VWorldView& view, const data::BoundingBox& bounds) {
  if (!IsFramable(bounds)) return;
  const VVector3 eye = view.camera.position, forward = view.camera.forward;
  double nearest = std::numeric_limits<double>::infinity(), farthest = -nearest;
  // Bits 0, 1 and 2 of corner choose max or min on x, y and z, so indexes 0..7 visit all eight
  // corners.
  for (int corner = 0; corner < 8; ++corner) {
    const double x = (corner & 1) ? bounds.max.x : bounds.min.x;
    const double y = (corner & 2) ? bounds.max.y : bounds.min.y;
    const double z = (corner & 4) ? bounds.max.z : bounds.min.z;
    // Depth is the offset's projection onto forward, the distance along the viewing direction.
    const double depth = (x - eye.x) * forward.x + (y - eye.y) * forward.y + (z - eye.z) * forward.z;
    nearest = std::min(nearest, depth);
    farthest = std::max(farthest, depth);
  }
  // A box wholly behind the eye (farthest ≤ 0) leaves the settings as they are.
  if (!(farthest > 0) || !std::isfinite(farthest) || !std::isfinite(nearest)) return;
  // The margin also covers the box's own rounding to float, which matters
  // for small data far from the origin.
  const double margin = kClippingMargin * (farthest - nearest) + 1e-6 * farthest +
                        1e-6 * BoundingRadius(bounds) + 1e-7 * (std::abs(bounds.center().x) +
                        std::abs(bounds.center().y) + std::abs(bounds.center().z));
  view.farVal = farthest + margin;
  // Near never drops below far / 1e4, so far 100 keeps near at least 0.01. This also holds when
  // the eye is inside the box and nearest - margin is negative.
  view.nearVal = std::max(nearest - margin, view.farVal / kMaxDepthRatio);
}

CameraPlacement FitToBounds(const data::BoundingBox& bounds, VVector3 direction, double fieldOfView) {
  const data::Vec3 centre = bounds.empty() ? data::Vec3{0, 0, 0} : bounds.center();
  const double radius = BoundingRadius(bounds);
  const double length = Length(direction);
  // A zero or NaN length fails the test and falls back to looking down -z.
  if (!(length > 0)) direction = {0, 0, -1};
  else direction = {direction.x / length, direction.y / length, direction.z / length};
  const double halfAngle = fieldOfView * std::numbers::pi / 360.0;
  // The half-angle is clamped to 0.01..1.5 radians so the sine cannot vanish. With radius 1 and a
  // field of view of 60, sin is 0.5 and the distance is 1.15 / 0.5 = 2.3.
  const double distance = kFitMargin * radius / std::sin(std::clamp(halfAngle, 0.01, 1.5));
  const VVector3 target{centre.x, centre.y, centre.z};
  return {{target.x - direction.x * distance, target.y - direction.y * distance, target.z - direction.z * distance},
          target};
}

VWorldView FittedWorldView(const data::BoundingBox& bounds, double aspect) {
  // The camera looks from the default position's direction towards the target.
  const VVector3 defaultDirection{-VViewCamera::kDefaultPosition.x, -VViewCamera::kDefaultPosition.y,
                                  -VViewCamera::kDefaultPosition.z};
  const CameraPlacement placement = FitToBounds(bounds, defaultDirection, kDefaultFieldOfView);
  VWorldView view;
  VCamera& camera = view.camera;
  camera.position = placement.position;
  const VVector3 d{placement.target.x - placement.position.x, placement.target.y - placement.position.y,
                   placement.target.z - placement.position.z};
  const double distance = Length(d);
  // The distance is positive here, because the radius is at least a positive fallback and the sine
  // of the clamped angle is positive.
  camera.forward = {d.x / distance, d.y / distance, d.z / distance};
  // right = forward x (0, 1, 0); up = right x forward.
  VVector3 right{-camera.forward.z, 0, camera.forward.x};
  const double rightLength = Length(right);
  right = rightLength > 1e-9 ? VVector3{right.x / rightLength, 0, right.z / rightLength} : VVector3{1, 0, 0};
  camera.right = right;
  camera.up = {right.y * camera.forward.z - right.z * camera.forward.y,
               right.z * camera.forward.x - right.x * camera.forward.z,
               right.x * camera.forward.y - right.y * camera.forward.x};
  const double radius = BoundingRadius(bounds);
  // Near stays at least a thousandth of the distance, so an eye inside the bounding sphere still
  // gets a positive near. Far reaches twice the radius beyond the target.
  view.nearVal = std::max(distance - 2 * radius, distance * 1e-3);
  view.farVal = distance + 2 * radius;
  view.top = view.nearVal * HalfAngleTangent(kDefaultFieldOfView);
  view.bottom = -view.top;
  view.right = view.top * aspect;
  view.left = -view.right;
  return view;
}

}  // namespace Qorn
