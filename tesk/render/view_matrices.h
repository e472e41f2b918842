#pragma once

#include <array>

#include "tesk/render/render_context.h"

namespace Qorn {

// A 4x4 matrix, row-major, acting on column vectors (p' = M p).
struct Matrix4 {
  std::array<double, 16> m{};

  static Matrix4 Identity();
  double operator()(int row, int column) const { return m[row * 4 + column]; }
  double& operator()(int row, int column) { return m[row * 4 + column]; }
  friend Matrix4 operator*(const Matrix4& a, const Matrix4& b);
};

// World to eye space: the camera at the origin looking down -z, up along +y.
Matrix4 ViewMatrix(const VCamera& camera);

// Eye space to clip space for the view's frustum (OpenGL conventions: window
// depth -1 at the near plane, +1 at the far plane after the divide).
Matrix4 ProjectionMatrix(const VWorldView& view);

// Window depth (0 at near .. 1 at far, as the projection gives it) back to
// the distance along the viewing direction, as a share of near..far: 0 at
// the near plane, 1 at the far plane, linear in eye distance.
double LinearDepthShare(double windowDepth, const VWorldView& view);

}  // namespace Qorn
