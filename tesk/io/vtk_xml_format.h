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

// What a VTK XML file holds, by its dataset.
using VtkXmlData = std::variant<data::TriangleMesh, data::PointCloud, data::ScalarGrid, data::LineSet>;

// VTK XML files of one piece (.vti, .vtr, .vts, .vtp, .vtu), their data in
// text, inline base64 or appended (raw or base64), uncompressed or in
// zlib, LZ4 or LZMA blocks, either byte order, 32- or 64-bit headers.
// - ImageData becomes a uniform grid; a whole extent that does not start at
//   0 moves the origin. A Direction other than the identity is refused.
// - RectilinearGrid becomes a rectilinear grid, or a uniform one when every
//   axis is evenly spaced (to 1e-5 of its length).
// - StructuredGrid becomes a curvilinear grid.
// - PolyData becomes a mesh of its polygons (fanned) and strips; without
//   them, lines of its polylines; without those, a point cloud.
// - UnstructuredGrid becomes its boundary surface (BoundarySurfaceOf).
// Every point and cell array is kept with its components; cell arrays are
// picked per triangle or segment. The active scalar is the one PointData's
// Scalars attribute names, else the first one-component point array; a
// grid keeps it as its samples and the other arrays beside them.
ParseResult<VtkXmlData> ParseVtkXml(std::string_view bytes);
// Reads the open file: only the XML before appended data is read as text;
// raw appended arrays go from the file straight into their samples.
ParseResult<VtkXmlData> LoadVtkXmlFile(InputFile& file);

}  // namespace Qorn::io
