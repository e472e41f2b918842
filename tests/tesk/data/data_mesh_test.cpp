/*
 * Checks generated spheres and tori against their exact signed distance functions and the shared
 * closed-surface and Euler checks, then checks that recomputed normals follow a sphere and cope
 * with zero-area and out-of-range input. Smoothing is measured by the summed squared heights of a
 * bumpy plane, and arguments meant to do nothing must leave positions exactly unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tesk/data/mesh_normals.h"
#include "tesk/data/mesh_smoothing.h"
#include "tesk/data/mesh_sources.h"
#include "tests/tesk/data/data_mesh_checks.h"

namespace Qorn::data {
namespace {

using testing::ClosedSurfaceFault;
using testing::EulerCharacteristic;

// Negative inside the tube: the distance to the ring circle of radius major in the xy plane, minus
// the tube radius. For p = (1.3, 0, 0), major 1, minor 0.3: ring = 0.3, result 0.3 - 0.3 = 0.
float DistanceToTorus(Vec3 p, float major, float minor) {
  const float ring = std::sqrt(p.x * p.x + p.y * p.y) - major;
  return std::sqrt(ring * ring + p.z * p.z) - minor;
}

TEST(MeshSourceTest, SourcesAreClosedOutwardFacingSurfacesOfTheRightShape) {
  struct {
    const char* name;
    TriangleMesh mesh;
    std::function<float(Vec3)> signed_distance;
    long euler;
    std::size_t vertices;
  } kCases[] = {
      {"sphere", SphereMesh(2.0f, 16), [](Vec3 p) { return Length(p) - 2.0f; }, 2, 2 + 7 * 16},
      {"coarsest sphere", SphereMesh(1.0f, 0), [](Vec3 p) { return Length(p) - 1.0f; }, 2, 2 + 3},
      {"torus", TorusMesh(1.0f, 0.3f, 24, 12), [](Vec3 p) { return DistanceToTorus(p, 1.0f, 0.3f); }, 0,
       24 * 12},
      {"coarsest torus", TorusMesh(1.0f, 0.3f, 1, -4), [](Vec3 p) { return DistanceToTorus(p, 1.0f, 0.3f); }, 0,
       9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TriangleMesh& mesh = c.mesh;
    ASSERT_TRUE(IsWellFormed(mesh));
    ASSERT_TRUE(mesh.hasNormals());
    EXPECT_EQ(mesh.vertices.size(), c.vertices);
    EXPECT_EQ(ClosedSurfaceFault(mesh), "");
    EXPECT_EQ(EulerCharacteristic(mesh), c.euler);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
      EXPECT_NEAR(c.signed_distance(mesh.vertices[v]), 0.0f, 1e-5f);
      EXPECT_NEAR(Length(mesh.normals[v]), 1.0f, 1e-5f);
      // A small step along the normal must land outside, so every normal points away from the
      // solid.
      EXPECT_GT(c.signed_distance(mesh.vertices[v] + mesh.normals[v] * 0.01f), 0.0f);
    }
    for (const auto& t : mesh.triangles) {
      // The winding's right-hand normal must agree with the corners' normals, so triangles run
      // counter-clockwise seen from outside.
      const Vec3 face = Cross(mesh.vertices[t[1]] - mesh.vertices[t[0]], mesh.vertices[t[2]] - mesh.vertices[t[0]]);
      EXPECT_GT(Dot(face, mesh.normals[t[0]] + mesh.normals[t[1]] + mesh.normals[t[2]]), 0.0f);
    }
  }
}

TEST(MeshNormalsTest, ComputedNormalsAreUnitAndFollowTheSurface) {
  TriangleMesh sphere = SphereMesh(1.0f, 32);
  // The exact radial normals are saved and then cleared, so only computed values are checked; a
  // dot product above 0.99 allows about eight degrees of error.
  const std::vector<Vec3> exact = sphere.normals;
  sphere.normals.clear();
  ComputeVertexNormals(sphere);
  ASSERT_EQ(sphere.normals.size(), exact.size());
  for (std::size_t v = 0; v < exact.size(); ++v) {
    EXPECT_NEAR(Length(sphere.normals[v]), 1.0f, 1e-5f);
    EXPECT_GT(Dot(sphere.normals[v], exact[v]), 0.99f) << "vertex " << v;
  }
}

TEST(MeshNormalsTest, VerticesWithoutAreaGetAUnitFallbackAndBadMeshesAreLeftAlone) {
  TriangleMesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  mesh.triangles = {{0, 1, 2}, {4, 5, 6}};  // vertex 3 unused, 4..6 collinear
  ComputeVertexNormals(mesh);
  ASSERT_EQ(mesh.normals.size(), 7u);
  // The one real triangle lies in z = 0 and runs counter-clockwise seen from +z, so its corners
  // get (0, 0, 1).
  for (int v = 0; v < 3; ++v) EXPECT_EQ(mesh.normals[v], (Vec3{0, 0, 1}));
  // The unused vertex and the collinear triangle's corners have no area to weigh, and the test
  // expects the same unit fallback for them.
  for (int v = 3; v < 7; ++v) EXPECT_EQ(mesh.normals[v], (Vec3{0, 0, 1}));

  TriangleMesh bad;
  bad.vertices = {{0, 0, 0}};
  // Indices 1 and 2 point past the only vertex; the mesh must come back with no normals at all
  // rather than a partial set.
  bad.triangles = {{0, 1, 2}};
  ComputeVertexNormals(bad);
  EXPECT_TRUE(bad.normals.empty());
}

// A flat square grid of n x n vertices in z = 0 with every interior vertex pushed
// up or down, so smoothing has something to flatten.
TriangleMesh BumpyPlane(int n) {
  TriangleMesh mesh;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) mesh.vertices.push_back({float(i), float(j), ((i + j) % 2 ? 0.3f : -0.3f)});
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const std::uint32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
      mesh.triangles.push_back({a, b, c});
      mesh.triangles.push_back({a, c, d});
    }
  }
  return mesh;
}

float Roughness(const TriangleMesh& mesh) {
  // Zero only when every vertex lies in z = 0; the 8 x 8 plane starts at 64 x 0.09 = 5.76.
  float sum = 0.0f;
  for (const Vec3& v : mesh.vertices) sum += v.z * v.z;
  return sum;
}

TEST(MeshSmoothingTest, SmoothingFlattensBumpsAndKeepsConnectivity) {
  const TriangleMesh original = BumpyPlane(8);
  TriangleMesh once = original;
  SmoothMesh(once, 1, 0.5f);
  TriangleMesh often = original;
  SmoothMesh(often, 10, 0.5f);
  EXPECT_LT(Roughness(once), Roughness(original));
  // Ten passes must remove over nine tenths of what one pass leaves.
  EXPECT_LT(Roughness(often), 0.1f * Roughness(once));
  EXPECT_EQ(often.triangles, original.triangles);
  EXPECT_EQ(often.vertices.size(), original.vertices.size());
  EXPECT_TRUE(often.normals.empty()) << "normals appear only when the mesh had them";

  TriangleMesh sphere = SphereMesh(1.0f, 12);
  SmoothMesh(sphere, 3, 0.5f);
  ASSERT_TRUE(sphere.hasNormals());
  for (const Vec3& n : sphere.normals) EXPECT_NEAR(Length(n), 1.0f, 1e-5f);
  EXPECT_EQ(ClosedSurfaceFault(sphere), "");
}

TEST(MeshSmoothingTest, NoOpArgumentsLeaveTheMeshUnchanged) {
  const TriangleMesh original = BumpyPlane(4);
  TriangleMesh isolated = original;
  isolated.vertices.push_back({9, 9, 9});
  struct {
    const char* name;
    int iterations;
    float factor;
  } kCases[] = {{"no iterations", 0, 0.5f}, {"negative iterations", -3, 0.5f}, {"zero factor", 5, 0.0f},
                {"negative factor clamps to zero", 5, -1.0f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TriangleMesh mesh = original;
    SmoothMesh(mesh, c.iterations, c.factor);
    EXPECT_EQ(mesh.vertices, original.vertices);
  }
  // The appended vertex belongs to no triangle, so even a full-strength step has no average to
  // pull it towards.
  SmoothMesh(isolated, 4, 1.0f);
  EXPECT_EQ(isolated.vertices.back(), (Vec3{9, 9, 9})) << "a vertex without neighbours stays put";

  TriangleMesh bad;
  bad.vertices = {{0, 0, 0}, {1, 0, 0}};
  // Index 7 is out of range; the test expects the valid vertices to stay where they were.
  bad.triangles = {{0, 1, 7}};
  SmoothMesh(bad, 3, 0.5f);
  EXPECT_EQ(bad.vertices[1], (Vec3{1, 0, 0}));
}

}  // namespace
}  // namespace Qorn::data
