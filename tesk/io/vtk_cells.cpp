/*
 * Reads the cell lists of a legacy VTK dataset into a VtkCellList, as a connectivity vector of
 * point indices and the offsets that split it into cells. ReadVtkCells reads the count and size
 * words and chooses the layout from the next line: an OFFSETS block (version 5.1) or per-cell runs
 * of a size followed by its points (older files). Both layouts check every index against the point
 * count, and ReadVtkCellTypes reads a CELL_TYPES block as type ids in the range the mesh code
 * knows.
 */
#include "tesk/io/internal/vtk_cells.h"

#include <limits>
#include <span>
#include <utility>

#include "tesk/data/sample_array.h"
#include "tesk/io/internal/vtk_values.h"

namespace Qorn::io::internal {
namespace {

std::optional<std::string> ReadOffsetLayout(VtkCursor& cursor, std::uint64_t offsetCount, std::uint64_t size,
                                            std::uint64_t points, const std::string& section, VtkCellList& cells) {
  // Both block keywords are followed by their value type, and startData steps past the end of the
  // line in binary files.
  cursor.word();  // OFFSETS
  const std::string offsetType = cursor.word();
  cursor.startData();
  // At least one offset is needed, because a cell runs from one offset to the next.
  if (offsetCount == 0) return "vtk: truncated " + section + " offsets";
  data::SampleArray offsets;
  if (auto error = ReadVtkValues(cursor, offsetType, offsetCount, section + " offset", offsets)) return error;
  // Offsets the list held beforehand are dropped; the file's own list is used as read.
  cells.offsets.clear();
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const auto offset = VtkIndexAt(offsets, i, size + 1);
    // Each offset may be at most size, and offsets may not decrease. Equal neighbours give an
    // empty cell.
    if (!offset || (!cells.offsets.empty() && *offset < cells.offsets.back()))
      return "vtk: bad " + section + " offset " + std::to_string(i);
    cells.offsets.push_back(*offset);
  }
  if (cursor.word() != "CONNECTIVITY") return "vtk: " + section + " offsets are not followed by CONNECTIVITY";
  const std::string indexType = cursor.word();
  cursor.startData();
  data::SampleArray connectivity;
  if (auto error = ReadVtkValues(cursor, indexType, size, section + " point", connectivity)) return error;
  cells.connectivity.resize(connectivity.size());
  for (std::size_t i = 0; i < connectivity.size(); ++i) {
    const auto index = VtkIndexAt(connectivity, i, points);
    if (!index) return "vtk: " + section + " refers to a point that does not exist";
    // The narrowing is safe because ReadVtkCells refused point counts above 2^32 − 1.
    cells.connectivity[i] = static_cast<std::uint32_t>(*index);
  }
  return std::nullopt;
}

// Files up to 4.2: per cell its size and its points, all as int.
std::optional<std::string> ReadSizedLayout(VtkCursor& cursor, std::uint64_t count, std::uint64_t size,
                                           std::uint64_t points, const std::string& section, VtkCellList& cells) {
  data::SampleArray entries;
  if (auto error = ReadVtkValues(cursor, "int", size, section + " entry", entries)) return error;
  const std::span<const std::int32_t> values = std::as_const(entries).as<std::int32_t>();
  std::size_t at = 0;
  for (std::uint64_t cell = 0; cell < count; ++cell) {
    // When the entries run out, −1 makes the check below report that the cell does not fit.
    const std::int64_t corners = at < values.size() ? values[at] : -1;
    // The run of size + 1 entries must end inside the list. With entries "3 0 1 2", at = 0 and 3 <
    // 4 − 0, so points 0, 1 and 2 are read.
    if (corners < 0 || static_cast<std::uint64_t>(corners) >= values.size() - at)
      return "vtk: " + section + " cell " + std::to_string(cell) + " does not fit the declared size";
    for (std::int64_t c = 1; c <= corners; ++c) {
      const std::int64_t index = values[at + c];
      if (index < 0 || static_cast<std::uint64_t>(index) >= points)
        return "vtk: " + section + " cell " + std::to_string(cell) + " refers to a point that does not exist";
      cells.connectivity.push_back(static_cast<std::uint32_t>(index));
    }
    at += 1 + static_cast<std::size_t>(corners);
    // Each cell's end is appended after the current contents, so the list's leading entry comes
    // first.
    cells.offsets.push_back(cells.connectivity.size());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadVtkCells(VtkCursor& cursor, std::uint64_t points, const std::string& section,
                                        VtkCellList& cells) {
  const auto count = VtkCount(cursor.word());
  const auto size = VtkCount(cursor.word());
  if (!count || !size) return "vtk: bad " + section + " line";
  // Connectivity is stored as 32-bit indices, so a larger point count could not be indexed.
  if (points > std::numeric_limits<std::uint32_t>::max())
    return "vtk: " + section + " index more points than a mesh can (2^32)";
  cursor.line();  // the rest of the keyword line
  cells = VtkCellList();
  if (cursor.startsWith("OFFSETS")) return ReadOffsetLayout(cursor, *count, *size, points, section, cells);
  // In the sized layout each cell needs at least its size entry, so more cells than entries cannot
  // fit.
  if (*count > *size) return "vtk: " + section + " declares more cells than entries";
  return ReadSizedLayout(cursor, *count, *size, points, section, cells);
}

std::optional<std::string> ReadVtkCellTypes(VtkCursor& cursor, std::vector<data::CellType>& types) {
  const auto count = VtkCount(cursor.word());
  if (!count) return "vtk: bad CELL_TYPES line";
  cursor.line();
  data::SampleArray ids;
  if (auto error = ReadVtkValues(cursor, "int", *count, "cell type", ids)) return error;
  types.resize(ids.size());
  const std::span<const std::int32_t> values = std::as_const(ids).as<std::int32_t>();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The range is checked on the raw int before the cast, so no out-of-range value becomes a
    // CellType.
    if (values[i] < static_cast<int>(data::CellType::kVertex) || values[i] > static_cast<int>(data::CellType::kPyramid))
      return "vtk: cell " + std::to_string(i) + " has the type " + std::to_string(values[i]) +
             ", which is not read (1 to 14: vertices to pyramids)";
    types[i] = static_cast<data::CellType>(values[i]);
  }
  return std::nullopt;
}

}  // namespace Qorn::io::internal
