#pragma once

#include "tesk/data/line_set.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// An axis-aligned box. A default-constructed box is empty and grows to hold
// whatever is added to it.
struct BoundingBox {
  Vec3 min{1.0f, 1.0f, 1.0f};
  Vec3 max{-1.0f, -1.0f, -1.0f};

  bool empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
  void add(Vec3 point);
  void add(const BoundingBox& other);
  Vec3 center() const { return (min + max) * 0.5f; }
  Vec3 size() const { return empty() ? Vec3{} : max - min; }
};

BoundingBox BoundsOf(const TriangleMesh& mesh);
BoundingBox BoundsOf(const PointCloud& cloud);
BoundingBox BoundsOf(const LineSet& lines);
// The box spanned by the grid's sample positions (not padded by half a cell).
BoundingBox BoundsOf(const ScalarGrid& grid);

// The twelve edges of the box; no segments for an empty box. A flat box still
// gives twelve edges, some of zero length, so the outline keeps a fixed shape.
LineSet BoxOutline(const BoundingBox& box);

}  // namespace Qorn::data
