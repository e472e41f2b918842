#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tesk/data/color.h"
#include "tesk/data/data_array.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// An indexed triangle mesh. Triangles are counter-clockwise seen from the side
// their normal points to. `normals` is either empty (none known) or holds one
// unit vector per vertex; `colors` is either empty or holds the colour a file
// gave each vertex. `arrays` holds the fields the data carried: one tuple per
// vertex (points) or per triangle (cells); `scalarName` names the point
// array that colours it by default (empty: none).
struct TriangleMesh {
  using Triangle = std::array<std::uint32_t, 3>;

  std::vector<Vec3> vertices;
  std::vector<Vec3> normals;
  std::vector<Triangle> triangles;
  std::vector<Color> colors;
  DataArrays arrays;
  std::string scalarName;

  bool hasNormals() const { return !normals.empty() && normals.size() == vertices.size(); }
  bool hasColors() const { return !colors.empty() && colors.size() == vertices.size(); }
};

// True when every triangle index names an existing vertex, normals and
// colours are each either absent or one per vertex, and the arrays fit. Loaders check this before
// handing a mesh on.
bool IsWellFormed(const TriangleMesh& mesh);

}  // namespace Qorn::data
