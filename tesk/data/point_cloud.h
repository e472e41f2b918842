#pragma once

#include <vector>

#include "tesk/data/vec3.h"

namespace Qorn::data {

// A set of points, optionally with one scalar per point (used for colouring).
// `scalars` is either empty or exactly as long as `points`.
struct PointCloud {
  std::vector<Vec3> points;
  std::vector<float> scalars;

  bool hasScalars() const { return !scalars.empty() && scalars.size() == points.size(); }
};

}  // namespace Qorn::data
