#pragma once

#include <string>

#include "tesk/data/unstructured_cells.h"
#include "tesk/io/internal/vtk_cursor.h"
#include "tesk/io/parse_result.h"
#include "tesk/io/vtk_format.h"

namespace Qorn::io::internal {

// The readers of the legacy datasets, from the word after the DATASET line
// to the end of the file. The structured ones read STRUCTURED_POINTS,
// RECTILINEAR_GRID and STRUCTURED_GRID, named by dataset.
ParseResult<VtkData> ReadVtkStructuredDataset(VtkCursor& cursor, const std::string& dataset);
ParseResult<VtkData> ReadVtkPolyData(VtkCursor& cursor);

// An UNSTRUCTURED_GRID's cells, and the name of the point array the file makes active.
struct VtkUnstructuredGrid {
  data::UnstructuredCells cells;
  std::string scalarName;
};
ParseResult<VtkUnstructuredGrid> ReadVtkUnstructuredGrid(VtkCursor& cursor);
// The grid as the surface it shows.
ParseResult<VtkData> ReadVtkUnstructuredSurface(VtkCursor& cursor);

}  // namespace Qorn::io::internal
