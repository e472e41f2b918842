#pragma once

#include <string>
#include <string_view>

#include "tesk/data/point_cloud.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// What a PLY file holds: a mesh when it has faces, else a point cloud.
struct PlyContents {
  bool hasFaces = false;
  data::TriangleMesh mesh;   // with faces
  data::PointCloud points;   // without: the vertices with their normals and colours
};

// PLY files, "ascii 1.0", "binary_little_endian 1.0" or "binary_big_endian
// 1.0": the vertex element's x, y, z (and nx, ny, nz when all three are
// present; red, green, blue and alpha for point clouds, integers scaled from
// their type's range, floats taken as 0..1) and the face element's
// vertex_indices (or vertex_index) lists; polygons become triangle fans.
// Every other (non-list) vertex property becomes a named point array of one
// component in its declared type; a mesh's scalarName names the first of
// them, a point cloud's scalars stay empty. Other elements and list
// properties are read past and dropped.
ParseResult<PlyContents> ParsePlyContents(std::string_view bytes);

// ParsePlyContents for files that must hold a mesh.
ParseResult<data::TriangleMesh> ParsePly(std::string_view bytes);

// The mesh as binary little-endian PLY (float coordinates, uchar/uint face
// lists), which ParsePly reads back to an equal mesh.
std::string WritePly(const data::TriangleMesh& mesh);

}  // namespace Qorn::io
