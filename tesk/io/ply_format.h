#pragma once

#include <string>
#include <string_view>

#include "tesk/data/triangle_mesh.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// PLY meshes, "ascii 1.0" or "binary_little_endian 1.0": the vertex element's
// x, y, z (and nx, ny, nz when all three are present) and the face element's
// vertex_indices (or vertex_index) lists; polygons become triangle fans. Other
// properties and elements are read past and dropped.
ParseResult<data::TriangleMesh> ParsePly(std::string_view bytes);

// The mesh as binary little-endian PLY (float coordinates, uchar/uint face
// lists), which ParsePly reads back to an equal mesh.
std::string WritePly(const data::TriangleMesh& mesh);

}  // namespace Qorn::io
