#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "tesk/data/analytic_grids.h"
#include "tesk/data/isosurface.h"
#include "tests/tesk/data/data_mesh_checks.h"

namespace Qorn::data {
namespace {

using testing::ClosedSurfaceFault;
using testing::EulerCharacteristic;

// The field sampled over [-1, 1]^3 with the given number of points per axis.
ScalarGrid SampledBox(int nx, int ny, int nz, const std::function<float(Vec3)>& field) {
  ScalarGrid grid;
  grid.resize(nx, ny, nz);
  grid.origin = {-1.0f, -1.0f, -1.0f};
  grid.spacing = {2.0f / (nx - 1), 2.0f / (ny - 1), 2.0f / (nz - 1)};
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) grid.at(i, j, k) = field(grid.positionOf(i, j, k));
  return grid;
}

ScalarGrid SampledCube(int n, const std::function<float(Vec3)>& field) { return SampledBox(n, n, n, field); }

float DistanceToRing(Vec3 p, float ring_radius) {
  const float ring = std::sqrt(p.x * p.x + p.y * p.y) - ring_radius;
  return std::sqrt(ring * ring + p.z * p.z);
}

// Where the exact surface lies and which way "out of the inside" points there.
struct SurfaceCase {
  const char* name;
  ScalarGrid grid;
  float isovalue;
  std::function<float(Vec3)> distance_to_surface;  // signed, positive on the low-value side
  long euler;
};

std::vector<SurfaceCase> Cases() {
  return {
      {"sphere density", SampledCube(33, [](Vec3 p) { return 0.6f - Length(p); }), 0.0f,
       [](Vec3 p) { return Length(p) - 0.6f; }, 2},
      // Off-centre and anisotropic spacing: the surface must not depend on a symmetric grid.
      {"shifted sphere", SampledBox(28, 35, 23, [](Vec3 p) { return 1.0f - Length(p - Vec3{0.2f, -0.1f, 0.05f}) / 0.5f; }),
       0.0f, [](Vec3 p) { return Length(p - Vec3{0.2f, -0.1f, 0.05f}) - 0.5f; }, 2},
      {"torus distance", TorusDistanceGrid(41, 0.55f), 0.25f,
       [](Vec3 p) { return 0.25f - DistanceToRing(p, 0.55f); }, 0},
  };
}

TEST(IsosurfaceTest, VerticesLieOnTheSurfaceWhichIsClosedAndFacesTheLowSide) {
  for (const SurfaceCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const TriangleMesh mesh = Isosurface(c.grid, c.isovalue);
    ASSERT_GT(mesh.triangles.size(), 100u);
    ASSERT_TRUE(mesh.hasNormals());
    EXPECT_EQ(ClosedSurfaceFault(mesh), "");
    EXPECT_EQ(EulerCharacteristic(mesh), c.euler);

    const float tolerance = 0.25f * std::max({c.grid.spacing.x, c.grid.spacing.y, c.grid.spacing.z});
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
      const Vec3 p = mesh.vertices[v];
      ASSERT_NEAR(c.distance_to_surface(p), 0.0f, tolerance) << "vertex " << v;
      ASSERT_NEAR(Length(mesh.normals[v]), 1.0f, 1e-4f) << "vertex " << v;
      // Stepping along the normal must move towards the low-value side.
      const float ahead = c.distance_to_surface(p + mesh.normals[v] * 0.05f);
      ASSERT_GT(ahead, c.distance_to_surface(p)) << "vertex " << v;
    }
    for (const auto& t : mesh.triangles) {
      const Vec3 a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c2 = mesh.vertices[t[2]];
      const Vec3 face = Cross(b - a, c2 - a);
      if (Length(face) < 1e-8f) continue;
      const Vec3 centre = (a + b + c2) / 3.0f;
      // The winding agrees with the gradient normals of its corners.
      ASSERT_GT(Dot(face, mesh.normals[t[0]] + mesh.normals[t[1]] + mesh.normals[t[2]]), 0.0f)
          << "triangle at " << centre.x << "," << centre.y << "," << centre.z;
    }
  }
}

TEST(IsosurfaceTest, EveryCornerPatternOfACellGivesAClosedSurface) {
  // One cell's corners set by the pattern, everything around it outside, so
  // the pieces of all neighbouring cells must close up around it.
  for (int pattern = 1; pattern < 256; ++pattern) {
    SCOPED_TRACE(pattern);
    ScalarGrid grid;
    grid.resize(4, 4, 4);
    for (int corner = 0; corner < 8; ++corner) {
      const float value = ((pattern >> corner) & 1) ? 1.0f : -1.0f;
      grid.at(1 + (corner & 1), 1 + ((corner >> 1) & 1), 1 + ((corner >> 2) & 1)) = value;
    }
    for (float& sample : grid.samples.as<float>())
      if (sample == 0.0f) sample = -1.0f;
    const TriangleMesh mesh = Isosurface(grid, 0.0f);
    ASSERT_FALSE(mesh.triangles.empty());
    EXPECT_EQ(ClosedSurfaceFault(mesh), "");
  }
}

TEST(IsosurfaceTest, NoiseGivesAClosedSurfaceThroughEveryAmbiguousFace) {
  // Independent random samples make every cell case, ambiguous faces
  // included; an outside border closes the surface.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  ScalarGrid grid;
  grid.resize(24, 19, 17);
  for (int k = 0; k < grid.nz; ++k)
    for (int j = 0; j < grid.ny; ++j)
      for (int i = 0; i < grid.nx; ++i) {
        const bool border = i == 0 || j == 0 || k == 0 || i + 1 == grid.nx || j + 1 == grid.ny || k + 1 == grid.nz;
        grid.at(i, j, k) = border ? -1.0f : value(random);
      }
  const TriangleMesh mesh = Isosurface(grid, 0.0f);
  ASSERT_GT(mesh.triangles.size(), 1000u);
  EXPECT_EQ(ClosedSurfaceFault(mesh), "");
  EXPECT_TRUE(IsWellFormed(mesh));
}

TEST(IsosurfaceTest, EachCrossedGridEdgeGivesOneVertexAndFewTrianglesPerCell) {
  // A sphere of radius 10 cells: marching cubes needs about two triangles per
  // crossed cell and about as many vertices as half its triangles; cutting
  // cells into tetrahedra would need about three times as many triangles.
  const ScalarGrid grid = SampledCube(41, [](Vec3 p) { return 0.5f - Length(p); });
  const TriangleMesh mesh = Isosurface(grid, 0.0f);
  std::size_t crossedCells = 0, crossedEdges = 0;
  for (int k = 0; k < grid.nz; ++k)
    for (int j = 0; j < grid.ny; ++j)
      for (int i = 0; i < grid.nx; ++i) {
        const bool inside = grid.at(i, j, k) > 0.0f;
        if (i + 1 < grid.nx) crossedEdges += (grid.at(i + 1, j, k) > 0.0f) != inside;
        if (j + 1 < grid.ny) crossedEdges += (grid.at(i, j + 1, k) > 0.0f) != inside;
        if (k + 1 < grid.nz) crossedEdges += (grid.at(i, j, k + 1) > 0.0f) != inside;
        if (i + 1 == grid.nx || j + 1 == grid.ny || k + 1 == grid.nz) continue;
        int insideCorners = 0;
        for (int c = 0; c < 8; ++c) insideCorners += grid.at(i + (c & 1), j + ((c >> 1) & 1), k + (c >> 2)) > 0.0f;
        crossedCells += insideCorners != 0 && insideCorners != 8;
      }
  EXPECT_EQ(mesh.vertices.size(), crossedEdges);
  // Closed and of genus 0: V - E + F = 2 with E = 3F/2.
  EXPECT_EQ(mesh.triangles.size(), 2 * (mesh.vertices.size() - 2));
  EXPECT_LT(mesh.triangles.size(), 2.5 * crossedCells);
}

TEST(IsosurfaceTest, SamplesExactlyAtTheIsovalueStillGiveAClosedSurface) {
  // On this grid the values are integers, so many samples equal the isovalue.
  const ScalarGrid grid = SampledCube(9, [](Vec3 p) { return std::round(4.0f * (1.0f - Length(p))); });
  const TriangleMesh mesh = Isosurface(grid, 2.0f);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_EQ(ClosedSurfaceFault(mesh), "");
  for (const Vec3& n : mesh.normals) EXPECT_NEAR(Length(n), 1.0f, 1e-4f);
}

TEST(IsosurfaceTest, DefaultBlobsGiveAClosedSurfaceInsideTheGrid) {
  const ScalarGrid grid = GaussianBlobsGrid(32, DefaultBlobs());
  const TriangleMesh mesh = Isosurface(grid, 0.5f);
  ASSERT_GT(mesh.triangles.size(), 100u);
  EXPECT_EQ(ClosedSurfaceFault(mesh), "");
  EXPECT_TRUE(IsWellFormed(mesh));
}

TEST(IsosurfaceTest, GivesNothingWhenThereIsNoCrossingOrNoVolume) {
  ScalarGrid flat;
  flat.resize(5, 5, 1);
  ScalarGrid mismatched = SampledCube(4, [](Vec3 p) { return p.x; });
  mismatched.samples = SampleArray(SampleType::kFloat, mismatched.samples.size() - 1);
  ScalarGrid zero_spacing = SampledCube(4, [](Vec3 p) { return p.x; });
  zero_spacing.spacing.y = 0.0f;
  const ScalarGrid ramp = SampledCube(4, [](Vec3 p) { return p.x; });

  struct {
    const char* name;
    const ScalarGrid& grid;
    float isovalue;
  } kCases[] = {
      {"isovalue above every sample", ramp, 5.0f},
      {"isovalue below every sample", ramp, -5.0f},
      {"isovalue NaN", ramp, std::nanf("")},
      {"a single plane", flat, 0.0f},
      {"samples do not match counts", mismatched, 0.0f},
      {"zero spacing", zero_spacing, 0.0f},
      {"default grid", ScalarGrid{}, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TriangleMesh mesh = Isosurface(c.grid, c.isovalue);
    EXPECT_TRUE(mesh.triangles.empty());
    EXPECT_TRUE(mesh.vertices.empty());
  }
}

TEST(IsosurfaceTest, SurfaceCutByTheGridBorderIsOpenButWellFormed) {
  // A plane x = 0.1 crosses the whole grid, so its border edges have one triangle each.
  const ScalarGrid ramp = SampledCube(6, [](Vec3 p) { return p.x; });
  const TriangleMesh mesh = Isosurface(ramp, 0.1f);
  ASSERT_FALSE(mesh.triangles.empty());
  EXPECT_TRUE(IsWellFormed(mesh));
  EXPECT_NE(ClosedSurfaceFault(mesh), "");
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    EXPECT_NEAR(mesh.vertices[v].x, 0.1f, 1e-5f);
    EXPECT_NEAR(mesh.normals[v].x, -1.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace Qorn::data
