/*
 * Accepts a mesh only if its per-vertex lists match the vertex count and every triangle corner
 * indexes a vertex.
 */
#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

bool IsWellFormed(const TriangleMesh& mesh) {
  if (!mesh.normals.empty() && mesh.normals.size() != mesh.vertices.size()) return false;
  if (!mesh.colors.empty() && mesh.colors.size() != mesh.vertices.size()) return false;
  for (const auto& triangle : mesh.triangles) {
    for (std::uint32_t corner : triangle) {
      // A corner equal to the vertex count is one past the end.
      if (corner >= mesh.vertices.size()) return false;
    }
  }
  return ArraysFit(mesh.arrays.points, mesh.vertices.size()) && ArraysFit(mesh.arrays.cells, mesh.triangles.size());
}

}  // namespace Qorn::data
