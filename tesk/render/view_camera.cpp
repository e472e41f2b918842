#include "tesk/render/view_camera.h"

#include <cmath>

namespace Qorn {

namespace {

VVector3 Minus(VVector3 a, VVector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VVector3 Cross(VVector3 a, VVector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(VVector3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// The unit vector along a, or fallback when a has no usable direction.
VVector3 UnitOr(VVector3 a, VVector3 fallback) {
  const double length = Length(a);
  return length > 1e-12 && std::isfinite(length) ? VVector3{a.x / length, a.y / length, a.z / length} : fallback;
}

}  // namespace

VCamera VViewCamera::CameraOf(const Pose& pose) {
  VCamera camera;
  camera.position = pose.position;
  camera.forward = UnitOr(Minus(pose.target, camera.position), VVector3{0, 0, -1});
  // When up runs along the view any perpendicular keeps the frame valid; the
  // view cannot run along both z and x.
  VVector3 right = UnitOr(Cross(camera.forward, pose.up), VVector3{});
  if (Length(right) == 0) right = UnitOr(Cross(camera.forward, VVector3{0, 0, 1}), VVector3{});
  if (Length(right) == 0) right = UnitOr(Cross(camera.forward, VVector3{1, 0, 0}), VVector3{});
  camera.right = right;
  camera.up = Cross(right, camera.forward);
  return camera;
}

}  // namespace Qorn
