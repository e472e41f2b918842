/*
 * Smooths a triangle mesh in place by repeated Laplacian passes over its list of unique edges,
 * which is built once because connectivity never changes. Each pass first sums every vertex's
 * neighbour positions as they stood after the previous pass, and only then moves the vertices, so
 * the result does not depend on vertex order. Progress is reported once per pass, and normals are
 * recomputed at the end only when the mesh had them.
 */
#include "tesk/data/mesh_smoothing.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/data/mesh_normals.h"

namespace Qorn::data {

namespace {

// Each undirected edge once, as (smaller index, larger index).
std::vector<std::pair<std::uint32_t, std::uint32_t>> UniqueEdges(const TriangleMesh& mesh) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  edges.reserve(mesh.triangles.size() * 3);
  for (const auto& triangle : mesh.triangles) {
    for (int side = 0; side < 3; ++side) {
      const std::uint32_t a = triangle[side];
      const std::uint32_t b = triangle[(side + 1) % 3];
      // Degenerate sides that join a vertex to itself are dropped, so a vertex never averages
      // itself in.
      if (a != b) edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  }
  std::sort(edges.begin(), edges.end());
  // After deduplication an edge shared by two triangles counts once, so every neighbour carries
  // the same weight of one.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace

void SmoothMesh(TriangleMesh& mesh, int iterations, float factor) {
  const float weight = std::clamp(factor, 0.0f, 1.0f);
  if (iterations <= 0 || weight == 0.0f || !IsWellFormed(mesh)) return;
  const auto edges = UniqueEdges(mesh);
  std::vector<Vec3> sums(mesh.vertices.size());
  std::vector<int> neighbours(mesh.vertices.size());
  // The mesh is the caller's copy: a cancelled run leaves it half smoothed,
  // and the caller drops it.
  WorkTracker tracker(static_cast<std::uint64_t>(iterations), "smoothing the mesh");
  for (int pass = 0; pass < iterations; ++pass) {
    tracker.check();
    std::fill(sums.begin(), sums.end(), Vec3{});
    std::fill(neighbours.begin(), neighbours.end(), 0);
    for (const auto& [a, b] : edges) {
      sums[a] += mesh.vertices[b];
      sums[b] += mesh.vertices[a];
      ++neighbours[a];
      ++neighbours[b];
    }
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
      if (neighbours[v] == 0) continue;
      const Vec3 average = sums[v] / static_cast<float>(neighbours[v]);
      // For example, a vertex at 0 with neighbours at 2 and 4 and a factor of 0.5 moves to 1.5,
      // halfway to their average of 3.
      mesh.vertices[v] = Lerp(mesh.vertices[v], average, weight);
    }
    tracker.advance();
  }
  if (!mesh.normals.empty()) ComputeVertexNormals(mesh);
}

}  // namespace Qorn::data
