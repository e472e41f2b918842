/*
 * Checks the analytic grids, the seeded random point cloud and the colormaps: grids span their
 * cube and hold the exact field at known samples, clouds repeat for a seed and stay in their cube,
 * and colormaps clamp and normalise their input and fall back on unknown names.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tesk/data/analytic_grids.h"
#include "tesk/data/colormap.h"
#include "tesk/data/random_points.h"

namespace Qorn::data {
namespace {

TEST(AnalyticGridTest, GridsCoverTheCubeAndHoldTheirField) {
  const GaussianBlob one_blob[] = {{{0.0f, 0.0f, 0.0f}, 0.3f, 2.0f}};
  // 21 samples over [-1, 1] give spacing 0.1, so index 10 is the centre. The test treats 0.3 as
  // the Gaussian's width: a corner lies at squared distance 3, giving 2 exp(-3 / 0.18), about
  // 1.2e-7, which is compared as a ratio because it is so small.
  const ScalarGrid blobs = GaussianBlobsGrid(21, one_blob);
  ASSERT_TRUE(IsWellFormed(blobs));
  EXPECT_EQ(blobs.nx, 21);
  EXPECT_EQ(blobs.origin, (Vec3{-1, -1, -1}));
  EXPECT_FLOAT_EQ(blobs.positionOf(20, 20, 20).x, 1.0f);
  EXPECT_FLOAT_EQ(blobs.at(10, 10, 10), 2.0f) << "the centre sample is the blob's amplitude";
  EXPECT_NEAR(RangeOf(blobs).min / (2.0f * std::exp(-3.0f / (2 * 0.09f))), 1.0f, 1e-3f) << "corners are farthest";
  EXPECT_FLOAT_EQ(RangeOf(blobs).max, 2.0f);

  const ScalarGrid torus = TorusDistanceGrid(21, 0.6f, 2.0f);  // spacing 0.2
  ASSERT_TRUE(IsWellFormed(torus));
  EXPECT_EQ(torus.origin, (Vec3{-2, -2, -2}));
  // Index 13 is -2 + 13 x 0.2 = 0.6 and index 15 is 1.0, which places each probe named in the
  // messages.
  EXPECT_NEAR(torus.at(13, 10, 10), 0.0f, 1e-5f) << "(0.6, 0, 0) is on the ring";
  EXPECT_NEAR(torus.at(10, 10, 10), 0.6f, 1e-5f) << "the centre is one ring radius away";
  EXPECT_NEAR(torus.at(13, 10, 15), 1.0f, 1e-5f) << "(0.6, 0, 1) is straight above the ring";
  EXPECT_NEAR(torus.at(10, 7, 10), 0.0f, 1e-5f) << "(0, -0.6, 0) is on the ring too";
}

TEST(AnalyticGridTest, TooSmallResolutionStillGivesOneCell) {
  for (int resolution : {1, 0, -5}) {
    SCOPED_TRACE(resolution);
    const ScalarGrid grid = GaussianBlobsGrid(resolution, DefaultBlobs());
    ASSERT_TRUE(IsWellFormed(grid));
    // Resolutions below 2 must still give eight samples, one cell's worth.
    EXPECT_EQ(grid.nx * grid.ny * grid.nz, 8);
    EXPECT_TRUE(IsWellFormed(TorusDistanceGrid(resolution, 0.5f)));
  }
}

TEST(RandomPointsTest, SameSeedSameCloudWithinTheCubeAndRadialScalars) {
  const PointCloud a = RandomPointCloud(500, 7, 2.0f);
  const PointCloud b = RandomPointCloud(500, 7, 2.0f);
  const PointCloud other = RandomPointCloud(500, 8, 2.0f);
  ASSERT_EQ(a.points.size(), 500u);
  ASSERT_TRUE(a.hasScalars());
  EXPECT_EQ(a.points, b.points);
  EXPECT_NE(a.points, other.points);
  Vec3 mean;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    const Vec3 p = a.points[i];
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_GE(p[axis], -2.0f);
      EXPECT_LT(p[axis], 2.0f);
    }
    EXPECT_FLOAT_EQ(a.scalars[i], Length(p));
    // Each point adds a five-hundredth of itself, so mean ends as the average position.
    mean += p / 500.0f;
  }
  EXPECT_LT(Length(mean), 0.3f) << "uniform in the cube, so centred near the origin";
  // A count of zero or below gives an empty cloud.
  EXPECT_TRUE(RandomPointCloud(0, 1).points.empty());
  EXPECT_TRUE(RandomPointCloud(-4, 1).points.empty());
}

// map normalises a value into its range before looking it up: (15 - 10) / (30 - 10) = 0.25. A
// range with no width, or a reversed one, maps to the middle, 0.5; NaN reads as the first stop.
TEST(ColormapTest, MapsPositionsAndValuesWithClamping) {
  const Colormap grey = NamedColormap("Grey");
  struct {
    const char* name;
    Color got;
    float grey_level;
  } kCases[] = {
      {"start", grey.at(0.0f), 0.0f},
      {"middle", grey.at(0.5f), 0.5f},
      {"below range clamps", grey.at(-3.0f), 0.0f},
      {"above range clamps", grey.at(7.0f), 1.0f},
      {"NaN is the first stop", grey.at(std::nanf("")), 0.0f},
      {"value in a range", grey.map(15.0f, 10.0f, 30.0f), 0.25f},
      {"degenerate range is the middle", grey.map(3.0f, 3.0f, 3.0f), 0.5f},
      {"reversed range is the middle", grey.map(3.0f, 5.0f, 1.0f), 0.5f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.got.r, c.grey_level);
    EXPECT_FLOAT_EQ(c.got.g, c.grey_level);
    EXPECT_FLOAT_EQ(c.got.a, 1.0f);
  }
}

TEST(ColormapTest, EveryNamedMapIsDistinctAndUnknownNamesFallBackToTheFirst) {
  const auto names = ColormapNames();
  ASSERT_FALSE(names.empty());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Colormap map = NamedColormap(names[i]);
    ASSERT_GE(map.stops.size(), 2u) << names[i];
    for (std::size_t j = 0; j < i; ++j) {
      const Colormap earlier = NamedColormap(names[j]);
      bool same = true;
      // Two maps count as the same only if all five sampled colours match, so every pair must
      // differ somewhere.
      for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) same = same && map.at(t) == earlier.at(t);
      EXPECT_FALSE(same) << names[i] << " looks like " << names[j];
    }
  }
  EXPECT_EQ(NamedColormap("no such map").at(0.3f), NamedColormap(names[0]).at(0.3f));
  // A colormap with no stops yields opaque white.
  EXPECT_EQ(Colormap{}.at(0.3f), (Color{1, 1, 1, 1}));
}

}  // namespace
}  // namespace Qorn::data
