#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tesk/data/data_array.h"
#include "tesk/io/internal/vtk_cursor.h"

namespace Qorn::io::internal {

// The arrays of a dataset's POINT_DATA and CELL_DATA sections, in the order
// of the file, with the names it gives them.
struct VtkFields {
  std::vector<data::DataArray> points;
  std::vector<data::DataArray> cells;
  // The tuple counts the sections declare; none where the file has no such section.
  std::optional<std::uint64_t> pointCount;
  std::optional<std::uint64_t> cellCount;
  // The first POINT_DATA SCALARS of one component, the array the file makes
  // active, by its place in points.
  std::optional<std::size_t> firstScalars;
};

// Reads the attribute sections from keyword on: POINT_DATA or CELL_DATA with
// their SCALARS, COLOR_SCALARS, VECTORS, NORMALS, TEXTURE_COORDINATES,
// TENSORS, GLOBAL_IDS, PEDIGREE_IDS and FIELD arrays, passing over LOOKUP_TABLE
// and METADATA blocks; FIELD arrays of strings, or whose tuple count is not
// the section's, are read past. On return keyword is the first word that belongs to none
// of them (empty at the end of the file), or the error.
std::optional<std::string> ReadVtkSections(VtkCursor& cursor, std::string& keyword, VtkFields& fields);

// Passes over a FIELD block that belongs to the dataset rather than to its
// points or cells ("FIELD" read), and over METADATA ("METADATA" read).
std::optional<std::string> SkipVtkField(VtkCursor& cursor);
void SkipVtkMetadata(VtkCursor& cursor);

// The point array to make active, by its place in fields.points: the file's
// first scalars, else the first array of one component; none when no array
// is a scalar.
std::optional<std::size_t> ActivePointArray(const VtkFields& fields);

// The arrays, moved out of the list, as a dataset holds them: shared, each
// name made unique within the list.
std::vector<data::SharedDataArray> ShareVtkArrays(std::vector<data::DataArray>& arrays);

// Checks the sections' counts against the dataset's points and cells.
std::optional<std::string> CheckVtkFieldCounts(const VtkFields& fields, std::uint64_t points, std::uint64_t cells,
                                               const std::string& dataset);

}  // namespace Qorn::io::internal
