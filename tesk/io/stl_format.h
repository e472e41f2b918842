#pragma once

#include <string_view>

#include "tesk/data/triangle_mesh.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// STL meshes, binary or ASCII. A file is binary when its size is exactly that
// of the triangle count its 84-byte head declares (ASCII files start with
// "solid", but so do the heads of some binary ones). Corners at the same
// position become one shared vertex, so the mesh is connected and smooth
// normals can be computed; the facet normals are dropped.
ParseResult<data::TriangleMesh> ParseStl(std::string_view bytes);

}  // namespace Qorn::io
