/*
 * Grows axis-aligned boxes from points and from the vertices of each geometry type, and turns a
 * box into its twelve edge segments. An empty box is marked by min lying above max on some axis.
 * The first add replaces both corners instead of merging with those placeholder values.
 */
#include "tesk/data/bounding_box.h"

#include <algorithm>

namespace Qorn::data {

void BoundingBox::add(Vec3 point) {
  if (empty()) {
    // Merging with the placeholder corners would wrongly pull the bounds toward 1 and -1.
    min = max = point;
    return;
  }
  for (int axis = 0; axis < 3; ++axis) {
    min[axis] = std::min(min[axis], point[axis]);
    max[axis] = std::max(max[axis], point[axis]);
  }
}

void BoundingBox::add(const BoundingBox& other) {
  if (other.empty()) return;
  add(other.min);
  add(other.max);
}

BoundingBox BoundsOf(const TriangleMesh& mesh) {
  BoundingBox box;
  for (Vec3 vertex : mesh.vertices) box.add(vertex);
  return box;
}

BoundingBox BoundsOf(const PointCloud& cloud) {
  BoundingBox box;
  for (Vec3 point : cloud.points) box.add(point);
  return box;
}

BoundingBox BoundsOf(const LineSet& lines) {
  BoundingBox box;
  for (const auto& segment : lines.segments) {
    box.add(segment.from);
    box.add(segment.to);
  }
  return box;
}

BoundingBox BoundsOf(const ScalarGrid& grid) {
  BoundingBox box;
  if (grid.nx < 1 || grid.ny < 1 || grid.nz < 1) return box;
  // Only the first and last sample positions are added, so the box is the one spanned by those two
  // corners.
  box.add(grid.positionOf(0, 0, 0));
  box.add(grid.positionOf(grid.nx - 1, grid.ny - 1, grid.nz - 1));
  return box;
}

LineSet BoxOutline(const BoundingBox& box) {
  LineSet outline;
  if (box.empty()) return outline;
  // Corner c has bit 0 for x, bit 1 for y, bit 2 for z set when it lies at max.
  auto corner = [&box](int c) {
    return Vec3{(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                (c & 4) ? box.max.z : box.min.z};
  };
  for (int c = 0; c < 8; ++c) {
    // Each corner links to the corner that differs in one bit it lacks, so every edge is made
    // once, from its lower end. For example, corner 0 links to 1, 2 and 4, and 8 corners times
    // their 3 possible bits, halved, give 12 edges.
    for (int bit = 1; bit < 8; bit <<= 1) {
      if ((c & bit) == 0) outline.segments.push_back({corner(c), corner(c | bit)});
    }
  }
  return outline;
}

}  // namespace Qorn::data
