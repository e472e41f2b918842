#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "tesk/data/triangle_mesh.h"

namespace Qorn::data::testing {

// Empty when the mesh is a closed, consistently oriented surface: every directed
// edge occurs once and its reverse occurs once, so each undirected edge joins
// exactly two triangles that agree on facing. Otherwise a description of the
// first fault found.
inline std::string ClosedSurfaceFault(const TriangleMesh& mesh) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  for (const auto& t : mesh.triangles) {
    for (int side = 0; side < 3; ++side) ++directed[{t[side], t[(side + 1) % 3]}];
  }
  for (const auto& [edge, count] : directed) {
    if (edge.first == edge.second) return "degenerate edge at vertex " + std::to_string(edge.first);
    if (count != 1) return "directed edge used " + std::to_string(count) + " times";
    if (!directed.contains({edge.second, edge.first})) {
      return "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " has one triangle";
    }
  }
  return "";
}

// Vertices - edges + faces over the vertices that triangles use: 2 for a
// sphere-like surface, 0 for a torus.
inline long EulerCharacteristic(const TriangleMesh& mesh) {
  std::set<std::uint32_t> used;
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const auto& t : mesh.triangles) {
    for (int side = 0; side < 3; ++side) {
      used.insert(t[side]);
      const auto a = t[side], b = t[(side + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return static_cast<long>(used.size()) - static_cast<long>(edges.size()) +
         static_cast<long>(mesh.triangles.size());
}

}  // namespace Qorn::data::testing
