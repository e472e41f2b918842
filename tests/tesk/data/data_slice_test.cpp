/*
 * Checks cutting one plane out of a ScalarGrid, by index or by position along an axis, on a 4 x 3
 * x 2 grid whose values spell out their indices, so every expected number follows from where it
 * was read. Slices must keep the spacing, move the origin onto the plane, clamp out-of-range
 * requests, interpolate between planes and come back empty for ill-formed grids.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tesk/data/slice.h"

namespace Qorn::data {
namespace {

// Sample (i, j, k) holds i + 10 j + 100 k, so every value names its position.
ScalarGrid NumberedGrid() {
  ScalarGrid grid;
  grid.resize(4, 3, 2);
  grid.origin = {1.0f, 2.0f, 3.0f};
  grid.spacing = {0.5f, 0.25f, 2.0f};
  // Value 123 thus sits at (3, 2, 1), the far corner of the grid.
  for (int k = 0; k < grid.nz; ++k)
    for (int j = 0; j < grid.ny; ++j)
      for (int i = 0; i < grid.nx; ++i) grid.at(i, j, k) = static_cast<float>(i + 10 * j + 100 * k);
  return grid;
}

struct Expected {
  int nx, ny, nz;
  Vec3 origin;
  float first, last;  // values at (0,0,0) and at the slice's far corner
};

void ExpectSlice(const ScalarGrid& slice, const Expected& want) {
  ASSERT_TRUE(IsWellFormed(slice));
  EXPECT_EQ(slice.nx, want.nx);
  EXPECT_EQ(slice.ny, want.ny);
  EXPECT_EQ(slice.nz, want.nz);
  EXPECT_EQ(slice.origin, want.origin);
  // The spacing is the grid's own on every axis, including the one the slice collapses.
  EXPECT_EQ(slice.spacing, (Vec3{0.5f, 0.25f, 2.0f}));
  EXPECT_FLOAT_EQ(slice.at(0, 0, 0), want.first);
  EXPECT_FLOAT_EQ(slice.at(slice.nx - 1, slice.ny - 1, slice.nz - 1), want.last);
}

// Origins are the grid origin plus index times spacing: x plane 2 sits at 1 + 2 x 0.5 = 2.0, and
// its far corner (2, 2, 1) holds 122.
TEST(SliceTest, IndexPicksOnePlaneAndKeepsItsPlace) {
  const ScalarGrid grid = NumberedGrid();
  struct {
    const char* name;
    Axis axis;
    int index;
    Expected want;
  } kCases[] = {
      {"x plane 2", Axis::X, 2, {1, 3, 2, {2.0f, 2.0f, 3.0f}, 2.0f, 122.0f}},
      {"y plane 1", Axis::Y, 1, {4, 1, 2, {1.0f, 2.25f, 3.0f}, 10.0f, 113.0f}},
      {"z plane 1", Axis::Z, 1, {4, 3, 1, {1.0f, 2.0f, 5.0f}, 100.0f, 123.0f}},
      {"index below range clamps to the first plane", Axis::X, -7, {1, 3, 2, {1.0f, 2.0f, 3.0f}, 0.0f, 120.0f}},
      {"index past the end clamps to the last plane", Axis::Z, 9, {4, 3, 1, {1.0f, 2.0f, 5.0f}, 100.0f, 123.0f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectSlice(SliceAtIndex(grid, c.axis, c.index), c.want);
  }
}

TEST(SliceTest, EveryValueOfAnIndexSliceComesFromItsPlane) {
  const ScalarGrid grid = NumberedGrid();
  const ScalarGrid slice = SliceAtIndex(grid, Axis::Y, 2);
  for (int k = 0; k < slice.nz; ++k)
    for (int i = 0; i < slice.nx; ++i) EXPECT_EQ(slice.at(i, 0, k), grid.at(i, 2, k)) << i << "," << k;
}

// Positions become fractional plane indices: x = 1.625 is (1.625 - 1) / 0.5 = 1.25, a quarter of
// the way from plane 1 to plane 2, so the first value is 1.25; z = 4 is index 0.5, giving 50 and
// (23 + 123) / 2 = 73 at the corners.
TEST(SliceTest, PositionInterpolatesBetweenPlanesAndClampsToTheGrid) {
  const ScalarGrid grid = NumberedGrid();
  struct {
    const char* name;
    Axis axis;
    float position;
    Expected want;
  } kCases[] = {
      {"exactly on x plane 1", Axis::X, 1.5f, {1, 3, 2, {1.5f, 2.0f, 3.0f}, 1.0f, 121.0f}},
      {"a quarter past x plane 1", Axis::X, 1.625f, {1, 3, 2, {1.625f, 2.0f, 3.0f}, 1.25f, 121.25f}},
      {"half way along z", Axis::Z, 4.0f, {4, 3, 1, {1.0f, 2.0f, 4.0f}, 50.0f, 73.0f}},
      {"before the grid", Axis::Y, -100.0f, {4, 1, 2, {1.0f, 2.0f, 3.0f}, 0.0f, 103.0f}},
      {"after the grid", Axis::Y, 100.0f, {4, 1, 2, {1.0f, 2.5f, 3.0f}, 20.0f, 123.0f}},
      {"exactly on the last plane", Axis::Y, 2.5f, {4, 1, 2, {1.0f, 2.5f, 3.0f}, 20.0f, 123.0f}},
      {"NaN reads as the first plane", Axis::X, std::nanf(""), {1, 3, 2, {1.0f, 2.0f, 3.0f}, 0.0f, 120.0f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectSlice(SliceAtPosition(grid, c.axis, c.position), c.want);
  }
}

TEST(SliceTest, IllFormedGridGivesAnEmptySlice) {
  ScalarGrid short_samples = NumberedGrid();
  short_samples.samples = SampleArray(SampleType::kFloat, 5);
  ScalarGrid negative_spacing = NumberedGrid();
  negative_spacing.spacing.x = -1.0f;
  // A default grid, 5 samples where 24 are needed, and a negative spacing each make both slicing
  // functions return an empty grid.
  for (const ScalarGrid& grid : {ScalarGrid{}, short_samples, negative_spacing}) {
    EXPECT_TRUE(SliceAtIndex(grid, Axis::X, 0).empty());
    EXPECT_TRUE(SliceAtPosition(grid, Axis::Z, 0.0f).empty());
  }
}

}  // namespace
}  // namespace Qorn::data
