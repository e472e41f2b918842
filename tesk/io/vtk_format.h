#pragma once

#include <string_view>
#include <variant>

#include "tesk/data/line_set.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/data/unstructured_cells.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// What a legacy VTK file holds, by its dataset.
using VtkData = std::variant<data::TriangleMesh, data::PointCloud, data::ScalarGrid, data::LineSet>;

// Legacy VTK files (.vtk), ASCII or BINARY (big endian), versions up to 4.2
// and the OFFSETS/CONNECTIVITY cells of 5.1.
//
// Datasets: STRUCTURED_POINTS becomes a uniform grid; RECTILINEAR_GRID a
// grid with its axes' coordinates, or a uniform one when every axis is
// evenly spaced (within 1e-5 of its length); STRUCTURED_GRID a grid with a
// position per point; UNSTRUCTURED_GRID the mesh of its boundary surface.
// POLYDATA becomes a mesh when it has POLYGONS or TRIANGLE_STRIPS
// (triangulated), else lines when it has LINES (each polyline as segments),
// else a point cloud of its points.
//
// Attributes: every array of the POINT_DATA and CELL_DATA sections (SCALARS
// of any number of components, COLOR_SCALARS, VECTORS, NORMALS,
// TEXTURE_COORDINATES, TENSORS, GLOBAL_IDS, PEDIGREE_IDS and FIELD arrays)
// becomes a named array of the dataset, in its declared type ('long' and
// the other 64-bit integers as doubles, refused beyond 2^53, where a double
// would round them; COLOR_SCALARS are bytes in binary files and floats in
// text ones). The first one-component SCALARS of POINT_DATA is the active
// scalar (else the first one-component point array): a grid's samples, a
// point cloud's scalars (as floats), a mesh's scalarName; it is not repeated
// among the arrays of grids and point clouds. Cell arrays go per triangle of
// a mesh (a polygon's tuple for each of its triangles) and per segment of
// lines; point clouds drop them. LOOKUP_TABLE and METADATA blocks, and FIELD
// arrays that belong to the dataset as a whole, are read past.
ParseResult<VtkData> ParseVtk(std::string_view bytes);
// Reads the open file through a window, binary arrays going from the file
// straight into their own memory.
ParseResult<VtkData> LoadVtkFile(InputFile& file);

// An UNSTRUCTURED_GRID file's points, cells and arrays as the file lists them.
ParseResult<data::UnstructuredCells> ParseVtkUnstructuredCells(std::string_view bytes);

}  // namespace Qorn::io
