#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tesk/data/unstructured_cells.h"
#include "tesk/io/internal/vtk_cursor.h"

namespace Qorn::io::internal {

// Cells as the file lists them: cell c's points are
// connectivity[offsets[c] .. offsets[c + 1]).
struct VtkCellList {
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint32_t> connectivity;  // point ids: a mesh indexes its vertices in 32 bits

  std::size_t count() const { return offsets.size() - 1; }
  std::size_t size(std::size_t cell) const { return offsets[cell + 1] - offsets[cell]; }
  std::uint64_t point(std::size_t cell, std::size_t corner) const { return connectivity[offsets[cell] + corner]; }
};

// Reads the cell list after its keyword (CELLS, POLYGONS, LINES, ...), in
// the layout of files up to 4.2 (each cell its size, then its points) or of
// 5.1 (OFFSETS, then CONNECTIVITY). Every point must be one of `points`.
std::optional<std::string> ReadVtkCells(VtkCursor& cursor, std::uint64_t points, const std::string& section,
                                        VtkCellList& cells);

// Reads the types after CELL_TYPES (the keyword read), refusing ids that name no cell type.
std::optional<std::string> ReadVtkCellTypes(VtkCursor& cursor, std::vector<data::CellType>& types);

}  // namespace Qorn::io::internal
