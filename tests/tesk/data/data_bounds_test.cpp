/*
 * Tests BoundsOf and BoxOutline: the box of a mesh's vertices, of a cloud's points, of both ends
 * of each line segment and of a grid's sample positions, the empty box that no data gives, and the
 * twelve-edge wire outline of a box.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tesk/data/bounding_box.h"

namespace Qorn::data {
namespace {

TEST(BoundsTest, EachKindOfDataGivesTheBoxOfItsPositions) {
  TriangleMesh mesh;
  mesh.vertices = {{1, 2, 3}, {-1, 5, 0}, {0, 0, 7}};
  mesh.triangles = {{0, 1, 2}};
  PointCloud cloud;
  cloud.points = {{0.5f, -2, 1}};
  LineSet lines;
  lines.segments = {{{0, 0, 0}, {1, -1, 2}}, {{-3, 0, 0}, {0, 0, 0}}};
  ScalarGrid grid;
  // Three by two by five samples span one step fewer on each axis: max = origin + (2 × 0.5, 1 × 2,
  // 4 × 0.25) = (2, 3, 2).
  grid.resize(3, 2, 5);
  grid.origin = {1, 1, 1};
  grid.spacing = {0.5f, 2.0f, 0.25f};

  struct {
    const char* name;
    BoundingBox box;
    Vec3 min, max;
  } kCases[] = {
      {"mesh", BoundsOf(mesh), {-1, 0, 0}, {1, 5, 7}},
      {"single point is a flat box", BoundsOf(cloud), {0.5f, -2, 1}, {0.5f, -2, 1}},
      {"lines use both ends", BoundsOf(lines), {-3, -1, 0}, {1, 0, 2}},
      {"grid spans its sample positions", BoundsOf(grid), {1, 1, 1}, {2, 3, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.box.empty());
    EXPECT_EQ(c.box.min, c.min);
    EXPECT_EQ(c.box.max, c.max);
  }
}

TEST(BoundsTest, NoDataGivesAnEmptyBoxThatAddsNothing) {
  // A default ScalarGrid has no samples, so it gives an empty box too.
  const BoundingBox kEmpties[] = {BoundsOf(TriangleMesh{}), BoundsOf(PointCloud{}), BoundsOf(LineSet{}),
                                  BoundsOf(ScalarGrid{})};
  for (const BoundingBox& empty : kEmpties) {
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.size(), Vec3{});
    BoundingBox box;
    box.add(Vec3{1, 2, 3});
    // Adding an empty box must leave the box unchanged.
    box.add(empty);
    EXPECT_EQ(box.min, (Vec3{1, 2, 3}));
    EXPECT_EQ(box.max, (Vec3{1, 2, 3}));
  }
}

TEST(BoundsTest, OutlineHasTwelveAxisAlignedEdgesMeetingThreeAtEachCorner) {
  BoundingBox box;
  box.add(Vec3{-1, 0, 2});
  box.add(Vec3{3, 0.5f, 4});
  const LineSet outline = BoxOutline(box);
  ASSERT_EQ(outline.segments.size(), 12u);

  std::map<std::tuple<float, float, float>, int> corner_uses;
  int edges_along[3] = {0, 0, 0};
  for (const auto& s : outline.segments) {
    int changed_axes = 0;
    for (int axis = 0; axis < 3; ++axis) {
      // Each edge changes exactly one coordinate, by the box's full size on that axis.
      if (s.from[axis] != s.to[axis]) {
        ++changed_axes;
        ++edges_along[axis];
        EXPECT_FLOAT_EQ(std::abs(s.to[axis] - s.from[axis]), box.size()[axis]);
      }
    }
    EXPECT_EQ(changed_axes, 1);
    for (Vec3 end : {s.from, s.to}) {
      // Each end is a corner, so every coordinate equals the min or the max on its axis.
      for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(end[axis] == box.min[axis] || end[axis] == box.max[axis]);
      ++corner_uses[{end.x, end.y, end.z}];
    }
  }
  EXPECT_EQ(edges_along[0], 4);
  EXPECT_EQ(edges_along[1], 4);
  EXPECT_EQ(edges_along[2], 4);
  EXPECT_EQ(corner_uses.size(), 8u);
  // Eight distinct corners, each shared by three edges, with four edges along each axis.
  for (const auto& [corner, uses] : corner_uses) EXPECT_EQ(uses, 3);
  // The outline's own bounds must reproduce the box.
  EXPECT_EQ(BoundsOf(outline).min, box.min);
  EXPECT_EQ(BoundsOf(outline).max, box.max);
}

TEST(BoundsTest, OutlineOfAnEmptyBoxHasNoSegments) {
  // An empty box has no corners and so gives no segments.
  EXPECT_TRUE(BoxOutline(BoundingBox{}).segments.empty());
}

}  // namespace
}  // namespace Qorn::data
