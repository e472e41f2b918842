#include "tesk/data/mesh_normals.h"

namespace Qorn::data {

void ComputeVertexNormals(TriangleMesh& mesh) {
  if (!IsWellFormed(mesh)) return;
  std::vector<Vec3> sums(mesh.vertices.size());
  for (const auto& triangle : mesh.triangles) {
    const Vec3 a = mesh.vertices[triangle[0]];
    const Vec3 b = mesh.vertices[triangle[1]];
    const Vec3 c = mesh.vertices[triangle[2]];
    // The cross product's length is twice the area, which is the weight wanted.
    const Vec3 face = Cross(b - a, c - a);
    for (std::uint32_t corner : triangle) sums[corner] += face;
  }
  for (Vec3& normal : sums) {
    const Vec3 unit = Normalize(normal);
    normal = Length(unit) > 0.5f ? unit : Vec3{0.0f, 0.0f, 1.0f};
  }
  mesh.normals = std::move(sums);
}

}  // namespace Qorn::data
