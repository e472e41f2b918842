#pragma once

#include <string>
#include <string_view>

#include "tesk/data/triangle_mesh.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// Wavefront OBJ meshes: "v x y z", "vn x y z" and "f" lines (corners written
// "v", "v/t", "v//n" or "v/t/n", 1-based or negative = counted from the end).
// Polygons become triangle fans. Texture coordinates, groups, materials and
// other statements are skipped. A vertex gets the normal its corners name;
// when some vertex gets none, the mesh has no normals.
ParseResult<data::TriangleMesh> ParseObj(std::string_view bytes);

// The mesh as OBJ text that ParseObj reads back to an equal mesh.
std::string WriteObj(const data::TriangleMesh& mesh);

}  // namespace Qorn::io
