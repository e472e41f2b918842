/*
 * Builds two closed parametric meshes, a sphere and a torus. Each first lays out its vertices ring
 * by ring, with unit normals, and then stitches quads between neighbouring rings. Indices wrap
 * modulo the ring size, so the seam reuses the first column instead of duplicating it.
 */
#include "tesk/data/mesh_sources.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Qorn::data {

TriangleMesh SphereMesh(float radius, int segments) {
  const int around = std::max(segments, 3);
  // A segments value of 8 gives 8 around and 4 rings; a value of 3 gives the minimum of 2 rings,
  // which is one band of 3 vertices between the poles.
  const int rings = std::max(around / 2, 2);
  const float pi = std::numbers::pi_v<float>;
  TriangleMesh mesh;
  auto add_vertex = [&mesh, radius](Vec3 direction) {
    // The unit direction doubles as the outward normal, and the position is that direction scaled
    // by the radius.
    mesh.vertices.push_back(direction * radius);
    mesh.normals.push_back(direction);
  };
  add_vertex({0.0f, 0.0f, 1.0f});
  add_vertex({0.0f, 0.0f, -1.0f});
  for (int ring = 1; ring < rings; ++ring) {
    const float theta = pi * static_cast<float>(ring) / static_cast<float>(rings);
    for (int s = 0; s < around; ++s) {
      const float phi = 2.0f * pi * static_cast<float>(s) / static_cast<float>(around);
      add_vertex({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
  }
  constexpr std::uint32_t kNorthPole = 0;
  constexpr std::uint32_t kSouthPole = 1;
  auto ring_vertex = [around](int ring, int s) {
    // Vertices 0 and 1 are the poles, and ring r, column s is stored at 2 + (r - 1) * around + s;
    // taking s % around turns s + 1 == around back into column 0.
    return static_cast<std::uint32_t>(2 + (ring - 1) * around + (s % around));
  };
  for (int s = 0; s < around; ++s) {
    mesh.triangles.push_back({kNorthPole, ring_vertex(1, s), ring_vertex(1, s + 1)});
    for (int ring = 1; ring + 1 < rings; ++ring) {
      const std::uint32_t upper = ring_vertex(ring, s), upper_next = ring_vertex(ring, s + 1);
      const std::uint32_t lower = ring_vertex(ring + 1, s), lower_next = ring_vertex(ring + 1, s + 1);
      mesh.triangles.push_back({upper, lower, lower_next});
      mesh.triangles.push_back({upper, lower_next, upper_next});
    }
    // The south cap lists its ring vertices in reverse order, so that seen from outside it winds
    // the same way as the north cap.
    mesh.triangles.push_back({kSouthPole, ring_vertex(rings - 1, s + 1), ring_vertex(rings - 1, s)});
  }
  // Each column gives 2 * (rings - 1) triangles, so segments 8 gives 26 vertices and 48 triangles.
  return mesh;
}

TriangleMesh TorusMesh(float major_radius, float minor_radius, int segments, int tube_segments) {
  const int around = std::max(segments, 3);
  const int tube = std::max(tube_segments, 3);
  const float pi = std::numbers::pi_v<float>;
  TriangleMesh mesh;
  for (int u = 0; u < around; ++u) {
    const float phi = 2.0f * pi * static_cast<float>(u) / static_cast<float>(around);
    for (int v = 0; v < tube; ++v) {
      const float theta = 2.0f * pi * static_cast<float>(v) / static_cast<float>(tube);
      // Theta runs round the tube and phi round the ring; the normal points from the tube's centre
      // circle to the vertex and has unit length.
      const Vec3 normal{std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)};
      const Vec3 ring_point{major_radius * std::cos(phi), major_radius * std::sin(phi), 0.0f};
      mesh.vertices.push_back(ring_point + normal * minor_radius);
      mesh.normals.push_back(normal);
    }
  }
  auto vertex = [around, tube](int u, int v) {
    // Vertex (u, v) sits at u * tube + v, and the modulo on both indices lets the last quads close
    // onto column 0 and row 0.
    return static_cast<std::uint32_t>((u % around) * tube + (v % tube));
  };
  for (int u = 0; u < around; ++u) {
    for (int v = 0; v < tube; ++v) {
      const std::uint32_t a = vertex(u, v), b = vertex(u + 1, v);
      const std::uint32_t c = vertex(u + 1, v + 1), d = vertex(u, v + 1);
      mesh.triangles.push_back({a, b, c});
      // Each quad is split along its a-c diagonal, which gives 2 * around * tube triangles; a 3 by
      // 3 torus has 9 vertices and 18 triangles.
      mesh.triangles.push_back({a, c, d});
    }
  }
  return mesh;
}

}  // namespace Qorn::data
