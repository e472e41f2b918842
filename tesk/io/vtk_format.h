#pragma once

#include <string_view>
#include <variant>

#include "tesk/data/line_set.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// What a legacy VTK file holds, by its dataset.
using VtkData = std::variant<data::TriangleMesh, data::PointCloud, data::ScalarGrid, data::LineSet>;

// Legacy VTK files (.vtk), ASCII or BINARY (big endian), versions up to 4.2
// and the OFFSETS/CONNECTIVITY cells of 5.1. STRUCTURED_POINTS becomes a
// grid of its first POINT_DATA SCALARS, in their declared type whether
// binary or text ('long' and the other 64-bit integers as doubles, refused
// beyond 2^53, where a double would round them). POLYDATA becomes a mesh when it has
// POLYGONS or TRIANGLE_STRIPS (triangulated), else lines when it has LINES
// (each polyline as segments), else a point cloud of its points, with the
// first POINT_DATA SCALARS as the points' scalar. Other datasets and
// sections are refused or read past, as the message says.
ParseResult<VtkData> ParseVtk(std::string_view bytes);
// Reads the open file; a binary grid's samples go from the file straight
// into the grid's array.
ParseResult<VtkData> LoadVtkFile(InputFile& file);

}  // namespace Qorn::io
