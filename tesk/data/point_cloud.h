#pragma once

#include <string>
#include <vector>

#include "tesk/data/color.h"
#include "tesk/data/data_array.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// A set of points, optionally with one scalar per point (used for colouring).
// `scalars` is either empty or exactly as long as `points`; `scalarName`
// names it. Further fields are in `arrays.points`, one tuple per point.
struct PointCloud {
  std::vector<Vec3> points;
  std::vector<float> scalars;
  std::string scalarName;
  DataArrays arrays;
  // Either empty or one per point, as scanners and point-cloud files give them.
  std::vector<Vec3> normals;
  std::vector<Color> colors;

  bool hasScalars() const { return !scalars.empty() && scalars.size() == points.size(); }
  bool hasNormals() const { return !normals.empty() && normals.size() == points.size(); }
  bool hasColors() const { return !colors.empty() && colors.size() == points.size(); }
};

}  // namespace Qorn::data
