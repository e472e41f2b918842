#include "tesk/data/internal/cube_cases.h"

#include <cassert>
#include <cstddef>
#include <vector>

namespace Qorn::data::internal {

namespace {

constexpr int kNoEdge = -1;

int EdgeBetween(int corner_a, int corner_b) {
  const int differing = corner_a ^ corner_b;
  const int axis = differing == 1 ? 0 : (differing == 2 ? 1 : 2);
  const int low = corner_a & ~differing;
  const int first = (axis + 1) % 3, second = (axis + 2) % 3;
  // The other two axes in increasing order give the edge's a and b offsets.
  const int lower_axis = first < second ? first : second;
  const int upper_axis = first < second ? second : first;
  return 4 * axis + ((low >> lower_axis) & 1) + 2 * ((low >> upper_axis) & 1);
}

// The four corners of a face, counter-clockwise seen from outside the cell.
std::array<int, 4> FaceCorners(int axis, int side) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  // (u, v, axis) is right-handed, so (0,0) (1,0) (1,1) (0,1) in the (u, v)
  // plane turns counter-clockwise about +axis.
  const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::array<int, 4> corners{};
  for (int q = 0; q < 4; ++q) {
    const int step = side == 1 ? q : (4 - q) % 4;
    corners[q] = (side << axis) | (offsets[step][0] << u) | (offsets[step][1] << v);
  }
  return corners;
}

// The two cell faces an edge lies on, as 2 * axis + side.
std::array<int, 2> FacesOf(int edge) {
  const int axis = edge / 4, a = edge & 1, b = (edge >> 1) & 1;
  const int first = (axis + 1) % 3, second = (axis + 2) % 3;
  const int lower_axis = first < second ? first : second;
  const int upper_axis = first < second ? second : first;
  return {2 * lower_axis + a, 2 * upper_axis + b};
}

// A line between two edges of one face would be seen by the neighbouring
// cell too, which may draw the same line: inner lines of a piece join only
// edges without a common face.
bool InnerLineAllowed(int edge_a, int edge_b) {
  const std::array<int, 2> a = FacesOf(edge_a), b = FacesOf(edge_b);
  return a[0] != b[0] && a[0] != b[1] && a[1] != b[0] && a[1] != b[1];
}

// Cuts the polygon (a loop of edges, counter-clockwise seen from outside)
// into triangles whose inner lines are all allowed; false when none exists.
bool Triangulate(const std::vector<int>& polygon, std::vector<std::array<int, 3>>& triangles) {
  const std::size_t n = polygon.size();
  if (n < 3) return n == 0;
  if (n == 3) {
    triangles.push_back({polygon[0], polygon[1], polygon[2]});
    return true;
  }
  // The side from the last corner to the first belongs to exactly one
  // triangle; try each corner as its apex.
  for (std::size_t apex = 1; apex + 1 < n; ++apex) {
    if (apex > 1 && !InnerLineAllowed(polygon[0], polygon[apex])) continue;
    if (apex + 2 < n && !InnerLineAllowed(polygon[apex], polygon[n - 1])) continue;
    const std::vector<int> before(polygon.begin(), polygon.begin() + static_cast<std::ptrdiff_t>(apex) + 1);
    std::vector<int> after(polygon.begin() + static_cast<std::ptrdiff_t>(apex), polygon.end());
    std::vector<std::array<int, 3>> candidate{{polygon[n - 1], polygon[0], polygon[apex]}};
    if (before.size() >= 3 && !Triangulate(before, candidate)) continue;
    if (after.size() >= 3 && !Triangulate(after, candidate)) continue;
    triangles.insert(triangles.end(), candidate.begin(), candidate.end());
    return true;
  }
  return false;
}

// Around each face the surface's trace runs from where the boundary leaves the
// inside to where it enters it; following those traces from face to face walks
// closed loops of cut edges, each bounding one piece of surface.
CubeCase BuildCase(int inside_bits) {
  auto inside = [&](int corner) { return ((inside_bits >> corner) & 1) != 0; };
  std::array<int, 12> next{};
  next.fill(kNoEdge);
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const std::array<int, 4> corners = FaceCorners(axis, side);
      for (int q = 0; q < 4; ++q) {
        const bool leaves = inside(corners[q]) && !inside(corners[(q + 1) % 4]);
        if (!leaves) continue;
        // The nearest entering side behind this one: with two inside corners
        // on a diagonal this cuts each of them off on its own.
        for (int back = 1; back < 4; ++back) {
          const int p = (q + 4 - back) % 4;
          if (!inside(corners[p]) && inside(corners[(p + 1) % 4])) {
            next[EdgeBetween(corners[q], corners[(q + 1) % 4])] = EdgeBetween(corners[p], corners[(p + 1) % 4]);
            break;
          }
        }
      }
    }
  }

  CubeCase result;
  for (int e = 0; e < 12; ++e)
    if (next[e] != kNoEdge) result.cutEdges = static_cast<std::uint16_t>(result.cutEdges | (1u << e));
  std::array<bool, 12> visited{};
  for (int start = 0; start < 12; ++start) {
    if (next[start] == kNoEdge || visited[start]) continue;
    // The loop runs clockwise seen from outside the surface, so it is
    // collected backwards.
    std::vector<int> loop;
    for (int e = start; !visited[e]; e = next[e]) {
      visited[e] = true;
      loop.insert(loop.begin(), e);
    }
    std::vector<std::array<int, 3>> triangles;
    [[maybe_unused]] const bool found = Triangulate(loop, triangles);
    assert(found && "every loop of cut edges has a triangulation within the cell");
    for (const auto& t : triangles) {
      assert(result.triangleCount < CubeCase::kMaxTriangles && "a cell has at most ten triangles");
      result.triangles[result.triangleCount++] = {static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]),
                                                  static_cast<std::uint8_t>(t[2])};
    }
  }
  return result;
}

}  // namespace

const std::array<CubeCase, 256>& CubeCases() {
  static const std::array<CubeCase, 256> cases = [] {
    std::array<CubeCase, 256> built;
    for (int bits = 0; bits < 256; ++bits) built[bits] = BuildCase(bits);
    return built;
  }();
  return cases;
}

}  // namespace Qorn::data::internal
