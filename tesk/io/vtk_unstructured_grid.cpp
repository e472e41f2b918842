// UNSTRUCTURED_GRID: points and cells of any type, shown as the surface of
// their volume.
#include <optional>
#include <string>
#include <utility>

#include "tesk/io/internal/text_scan.h"
#include "tesk/io/internal/vtk_attributes.h"
#include "tesk/io/internal/vtk_cells.h"
#include "tesk/io/internal/vtk_datasets.h"
#include "tesk/io/internal/vtk_values.h"

namespace Qorn::io::internal {
namespace {

using Result = ParseResult<VtkUnstructuredGrid>;

// The checks run in this order so that an empty point list is reported before missing cells, and
// the offsets are looked at only after a CELLS line was read.
std::optional<std::string> CheckCells(const data::UnstructuredCells& cells, bool sawCells) {
  if (cells.points.empty()) return "vtk: the UNSTRUCTURED_GRID dataset has no points";
  if (!sawCells) return "vtk: the UNSTRUCTURED_GRID dataset has no CELLS";
  if (cells.offsets.front() != 0) return "vtk: the CELLS offsets do not start at 0";
  // The offsets hold a leading 0 and then one end per cell, so three cells give four offsets and
  // need three CELL_TYPES entries.
  if (cells.types.size() != cells.offsets.size() - 1)
    return "vtk: CELL_TYPES lists " + std::to_string(cells.types.size()) + " types for " +
           std::to_string(cells.offsets.size() - 1) + " cells";
  return std::nullopt;
}

}  // namespace

ParseResult<VtkUnstructuredGrid> ReadVtkUnstructuredGrid(VtkCursor& cursor) {
  VtkUnstructuredGrid grid;
  data::UnstructuredCells& cells = grid.cells;
  VtkCellList list;
  VtkFields fields;
  bool sawCells = false, sawSections = false;
  for (std::string keyword = cursor.word(); !keyword.empty();) {
    if (keyword == "POINT_DATA" || keyword == "CELL_DATA") {
      if (auto error = ReadVtkSections(cursor, keyword, fields)) return Result::Failure(*error);
      sawSections = true;
      continue;
    }
    if (keyword == "POINTS") {
      if (auto error = ReadVtkPoints(cursor, cells.points)) return Result::Failure(*error);
    } else if (keyword == "CELLS") {
      // The number of points read so far bounds the cell indices, so a CELLS line that comes
      // before POINTS is handed a count of 0.
      if (auto error = ReadVtkCells(cursor, cells.points.size(), keyword, list)) return Result::Failure(*error);
      sawCells = true;
    } else if (keyword == "CELL_TYPES") {
      if (auto error = ReadVtkCellTypes(cursor, cells.types)) return Result::Failure(*error);
    } else if (keyword == "FIELD") {
      if (auto error = SkipVtkField(cursor)) return Result::Failure(*error);
    } else if (keyword == "METADATA") {
      SkipVtkMetadata(cursor);
    } else if (sawSections) {
      break;  // what follows the attributes is not read
    } else {
      return Result::Failure("vtk: unexpected " + Quoted(keyword) + " in UNSTRUCTURED_GRID");
    }
    keyword = cursor.word();
  }
  // Offsets and connectivity are moved in only after the loop, because CheckCells and cellCount()
  // read them.
  cells.offsets = std::move(list.offsets);
  cells.connectivity = std::move(list.connectivity);
  if (auto error = CheckCells(cells, sawCells)) return Result::Failure(*error);
  // The field counts are checked against cells.cellCount() only after CheckCells has accepted the
  // offsets.
  if (auto error = CheckVtkFieldCounts(fields, cells.points.size(), cells.cellCount(), "UNSTRUCTURED_GRID"))
    return Result::Failure(*error);
  const auto active = ActivePointArray(fields);
  cells.arrays.points = ShareVtkArrays(fields.points);
  cells.arrays.cells = ShareVtkArrays(fields.cells);
  // Unlike the structured path, the active array stays among the point arrays; only its name is
  // copied, found by the index taken before sharing.
  if (active) grid.scalarName = cells.arrays.points[*active]->name;
  return Result{std::move(grid), {}};
}

// Reads the whole grid and then keeps only the triangles that BoundarySurfaceOf builds from its
// cells.
ParseResult<VtkData> ReadVtkUnstructuredSurface(VtkCursor& cursor) {
  auto grid = ReadVtkUnstructuredGrid(cursor);
  if (!grid.ok()) return ParseResult<VtkData>::Failure(std::move(grid.error));
  data::TriangleMesh surface;
  std::string error;
  if (!data::BoundarySurfaceOf(grid.value.cells, surface, error)) return ParseResult<VtkData>::Failure("vtk: " + error);
  // A grid made only of line or vertex cells yields no triangles and is refused.
  if (surface.triangles.empty())
    return ParseResult<VtkData>::Failure(
        "vtk: the UNSTRUCTURED_GRID has no cells with a surface (only lines or vertices)");
  surface.scalarName = std::move(grid.value.scalarName);
  return ParseResult<VtkData>{VtkData(std::move(surface)), {}};
}

}  // namespace Qorn::io::internal
