/*
 * Builds the 4x4 matrices that carry a world point to clip space, and turns window depth back into
 * a linear depth share. ViewMatrix takes world to eye space from the camera's triad, and
 * ProjectionMatrix takes eye to clip space from the view's frustum. Because the matrices act on
 * column vectors, a point goes through Projection * View * p. LinearDepthShare undoes the
 * perspective depth mapping of the same view.
 */
#include "tesk/render/view_matrices.h"

namespace Qorn {

Matrix4 Matrix4::Identity() {
  Matrix4 result;
  for (int i = 0; i < 4; ++i) result(i, i) = 1;
  return result;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 result;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a(row, k) * b(k, column);
      result(row, column) = sum;
    }
  return result;
}

Matrix4 ViewMatrix(const VCamera& camera) {
  // Each row is one camera axis, so a world offset becomes its components along right, up and
  // back. The last column subtracts the eye's projection on that axis, which maps the eye to the
  // origin: with eye (0, 0, 5) and back (0, 0, 1), row 2 gets the offset -5.
  const auto [right, up, back] = camera.getTriad();
  const VVector3& eye = camera.position;
  const VVector3 axes[3] = {right, up, back};
  Matrix4 result = Matrix4::Identity();
  for (int row = 0; row < 3; ++row) {
    const VVector3& axis = axes[row];
    result(row, 0) = axis.x;
    result(row, 1) = axis.y;
    result(row, 2) = axis.z;
    result(row, 3) = -(axis.x * eye.x + axis.y * eye.y + axis.z * eye.z);
  }
  return result;
}

Matrix4 ProjectionMatrix(const VWorldView& view) {
  const double l = view.left, r = view.right, b = view.bottom, t = view.top;
  const double n = view.nearVal, f = view.farVal;
  Matrix4 result;
  if (view.orthographic) {
    result(0, 0) = 2 / (r - l);
    result(0, 3) = -(r + l) / (r - l);
    result(1, 1) = 2 / (t - b);
    result(1, 3) = -(t + b) / (t - b);
    result(2, 2) = -2 / (f - n);
    result(2, 3) = -(f + n) / (f - n);
    result(3, 3) = 1;
  } else {
    result(0, 0) = 2 * n / (r - l);
    result(0, 2) = (r + l) / (r - l);
    result(1, 1) = 2 * n / (t - b);
    result(1, 2) = (t + b) / (t - b);
    result(2, 2) = -(f + n) / (f - n);
    result(2, 3) = -2 * f * n / (f - n);
    result(3, 2) = -1;
  }
  return result;
}

double LinearDepthShare(double windowDepth, const VWorldView& view) {
  // Orthographic window depth is already linear in eye distance.
  if (view.orthographic) return windowDepth;
  const double n = view.nearVal, f = view.farVal;
  // Window depth 0..1 goes back to device depth -1..1, and inverting the perspective depth gives
  // the eye distance. With n = 1, f = 3 and window depth 0.5: ndc is 0, the eye distance is 6 / 4
  // = 1.5, and the share is 0.25.
  const double ndc = 2 * windowDepth - 1;
  const double eyeDistance = 2 * f * n / ((f + n) - ndc * (f - n));
  return (eyeDistance - n) / (f - n);
}

}  // namespace Qorn
