// STRUCTURED_POINTS, RECTILINEAR_GRID and STRUCTURED_GRID: lattices of
// nx * ny * nz points, placed by origin and spacing, by a coordinate list
// per axis, or point by point.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesk/data/scalar_grid.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/internal/vtk_attributes.h"
#include "tesk/io/internal/vtk_datasets.h"
#include "tesk/io/internal/vtk_values.h"

namespace Qorn::io::internal {
namespace {

using Result = ParseResult<VtkData>;

// What the dataset part of the file says of the lattice.
struct Lattice {
  // Set when DIMENSIONS is read, and a later DIMENSIONS line replaces it; a dataset without one is
  // refused after the loop.
  std::optional<std::array<int, 3>> counts;
  data::Vec3 origin;
  // Unit spacing stands when a STRUCTURED_POINTS file gives neither SPACING nor ASPECT_RATIO.
  data::Vec3 spacing{1.0f, 1.0f, 1.0f};
  // One optional coordinate list per axis, indexed 0 for X up to 2 for Z; only the
  // RECTILINEAR_GRID path reads them.
  std::array<std::optional<std::vector<float>>, 3> axes;
  std::optional<std::vector<data::Vec3>> points;
};

// Stops at the first word that is not a number; the keyword serves only to name the line in the
// error.
std::optional<std::string> ReadTriple(VtkCursor& cursor, const std::string& keyword, std::array<double, 3>& values) {
  for (double& value : values) {
    const auto parsed = ParseDouble(cursor.word());
    if (!parsed) return "vtk: bad " + keyword + " line";
    value = *parsed;
  }
  return std::nullopt;
}

std::optional<std::string> ReadDimensions(VtkCursor& cursor, Lattice& lattice) {
  std::array<double, 3> values;
  if (auto error = ReadTriple(cursor, "DIMENSIONS", values)) return error;
  std::array<int, 3> counts;
  for (int a = 0; a < 3; ++a) {
    // Each count must be a whole number from 1 to 1e6 before the cast to int, so "3.0" gives 3
    // while 0, 2.5 and 2e6 are refused.
    if (values[a] < 1 || values[a] > 1e6 || values[a] != std::floor(values[a])) return "vtk: bad DIMENSIONS";
    counts[a] = static_cast<int>(values[a]);
  }
  lattice.counts = counts;
  return std::nullopt;
}

// Any keyword but ORIGIN sets the spacing, which means SPACING and ASPECT_RATIO are treated alike.
std::optional<std::string> ReadPlacement(VtkCursor& cursor, const std::string& keyword, Lattice& lattice) {
  std::array<double, 3> v;
  if (auto error = ReadTriple(cursor, keyword, v)) return error;
  const data::Vec3 value{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
  if (keyword == "ORIGIN") {
    lattice.origin = value;
    return std::nullopt;
  }
  // The test is written negated so that a NaN spacing is refused as well as zero or negative ones.
  if (!(v[0] > 0 && v[1] > 0 && v[2] > 0)) return "vtk: spacing must be positive";
  lattice.spacing = value;
  return std::nullopt;
}

// X_COORDINATES n type, and their values.
std::optional<std::string> ReadAxis(VtkCursor& cursor, const std::string& keyword, Lattice& lattice) {
  const auto count = VtkCount(cursor.word());
  const std::string type = cursor.word();
  if (!count) return "vtk: bad " + keyword + " line";
  cursor.startData();
  data::SampleArray values;
  // The noun passed on becomes "X coordinate" for X_COORDINATES, and it names any failing value in
  // the error.
  if (auto error = ReadVtkValues(cursor, type, *count, keyword.substr(0, 1) + " coordinate", values)) return error;
  std::vector<float> axis(values.size());
  for (std::size_t i = 0; i < axis.size(); ++i) {
    axis[i] = values.value(i);
    if (!std::isfinite(axis[i])) return "vtk: the " + keyword + " lie beyond the range of float coordinates";
    // Coordinates must rise strictly, so 0 1 1 is refused at the third value and every step along
    // an axis is positive.
    if (i > 0 && !(axis[i] > axis[i - 1])) return "vtk: the " + keyword + " do not ascend";
  }
  // keyword[0] - 'X' maps X, Y and Z to 0, 1 and 2; IsLatticeKeyword lets no other _COORDINATES
  // keyword reach this point.
  lattice.axes[keyword[0] - 'X'] = std::move(axis);
  return std::nullopt;
}

// Runs after the counts are set on grid, because sampleCount() and count(a) read them. Any dataset
// other than STRUCTURED_POINTS and STRUCTURED_GRID takes the axis path at the end.
std::optional<std::string> PlaceGrid(Lattice& lattice, const std::string& dataset, data::ScalarGrid& grid) {
  if (dataset == "STRUCTURED_POINTS") {
    grid.origin = lattice.origin;
    grid.spacing = lattice.spacing;
    return std::nullopt;
  }
  if (dataset == "STRUCTURED_GRID") {
    if (!lattice.points) return "vtk: the STRUCTURED_GRID dataset has no POINTS";
    // The point list must match the lattice exactly, with one point per sample.
    if (lattice.points->size() != grid.sampleCount())
      return "vtk: the STRUCTURED_GRID has " + std::to_string(lattice.points->size()) +
             " points but its DIMENSIONS make " + std::to_string(grid.sampleCount());
    grid.points = std::move(*lattice.points);
    return std::nullopt;
  }
  std::array<std::vector<float>, 3> axes;
  for (int a = 0; a < 3; ++a) {
    const std::string keyword = std::string(1, static_cast<char>('X' + a)) + "_COORDINATES";
    if (!lattice.axes[a]) return "vtk: the RECTILINEAR_GRID dataset has no " + keyword;
    // Each axis list must hold as many values as its DIMENSIONS count; DIMENSIONS 4 2 3, for
    // example, needs four X_COORDINATES.
    if (lattice.axes[a]->size() != static_cast<std::size_t>(grid.count(a)))
      return "vtk: the " + keyword + " hold " + std::to_string(lattice.axes[a]->size()) +
             " values but the DIMENSIONS say " + std::to_string(grid.count(a));
    axes[a] = std::move(*lattice.axes[a]);
  }
  data::PlaceOnAxes(grid, std::move(axes));
  return std::nullopt;
}

// The active point array becomes the samples, the others the grid's arrays.
std::optional<std::string> PlaceFields(VtkFields& fields, const std::string& dataset, data::ScalarGrid& grid) {
  // Array lengths are checked against the lattice before any array is moved into the grid.
  if (auto error = CheckVtkFieldCounts(fields, grid.sampleCount(), grid.cellCount(), "grid")) return error;
  if (const auto active = ActivePointArray(fields)) {
    data::DataArray& scalars = fields.points[*active];
    grid.samples = std::move(scalars.values);
    grid.scalarName = std::move(scalars.name);
    // The active array is taken out of the list so that it is not kept a second time among the
    // grid's point arrays.
    fields.points.erase(fields.points.begin() + static_cast<std::ptrdiff_t>(*active));
  } else if (fields.points.empty()) {
    if (dataset == "STRUCTURED_POINTS") return "vtk: the STRUCTURED_POINTS dataset has no POINT_DATA SCALARS";
    return "vtk: the " + dataset + " dataset has no POINT_DATA arrays";
  }
  // With no active array but other point arrays present, the samples are left as they were and
  // every array is still kept.
  grid.arrays.points = ShareVtkArrays(fields.points);
  grid.arrays.cells = ShareVtkArrays(fields.cells);
  return std::nullopt;
}

// DIMENSIONS belongs to every dataset; any dataset other than the two named below, STRUCTURED_GRID
// here, takes only POINTS besides it.
bool IsLatticeKeyword(const std::string& keyword, const std::string& dataset) {
  if (keyword == "DIMENSIONS") return true;
  if (dataset == "STRUCTURED_POINTS") return keyword == "SPACING" || keyword == "ASPECT_RATIO" || keyword == "ORIGIN";
  if (dataset == "RECTILINEAR_GRID")
    return keyword == "X_COORDINATES" || keyword == "Y_COORDINATES" || keyword == "Z_COORDINATES";
  return keyword == "POINTS";
}

std::optional<std::string> ReadLatticeKeyword(VtkCursor& cursor, const std::string& keyword, Lattice& lattice) {
  if (keyword == "DIMENSIONS") return ReadDimensions(cursor, lattice);
  if (keyword.ends_with("_COORDINATES")) return ReadAxis(cursor, keyword, lattice);
  if (keyword == "POINTS") {
    // emplace resets the list, so a second POINTS line replaces the first instead of adding to it.
    lattice.points.emplace();
    return ReadVtkPoints(cursor, *lattice.points);
  }
  return ReadPlacement(cursor, keyword, lattice);
}

}  // namespace

ParseResult<VtkData> ReadVtkStructuredDataset(VtkCursor& cursor, const std::string& dataset) {
  Lattice lattice;
  VtkFields fields;
  bool sawSections = false;
  // An empty word ends the loop at the end of the input.
  for (std::string keyword = cursor.word(); !keyword.empty();) {
    if (keyword == "POINT_DATA" || keyword == "CELL_DATA") {
      // No new word is fetched on this path; the loop goes on with keyword as ReadVtkSections
      // leaves it.
      if (auto error = ReadVtkSections(cursor, keyword, fields)) return Result::Failure(*error);
      sawSections = true;
      continue;
    }
    if (keyword == "FIELD") {
      if (auto error = SkipVtkField(cursor)) return Result::Failure(*error);
    } else if (keyword == "METADATA") {
      SkipVtkMetadata(cursor);
    } else if (IsLatticeKeyword(keyword, dataset)) {
      if (auto error = ReadLatticeKeyword(cursor, keyword, lattice)) return Result::Failure(*error);
    } else if (sawSections) {
      // Once attribute sections have been seen, an unknown keyword ends the dataset; before them,
      // the same keyword is an error.
      break;  // what follows the attributes is not read
    } else {
      return Result::Failure("vtk: unexpected " + Quoted(keyword) + " in " + dataset);
    }
    keyword = cursor.word();
  }
  // Checked only after the loop, so DIMENSIONS may come after the placement keywords.
  if (!lattice.counts) return Result::Failure("vtk: the " + dataset + " dataset has no DIMENSIONS");
  data::ScalarGrid grid;
  grid.nx = (*lattice.counts)[0];
  grid.ny = (*lattice.counts)[1];
  grid.nz = (*lattice.counts)[2];
  // A placement failure is reported before any mismatch in field counts.
  if (auto error = PlaceGrid(lattice, dataset, grid)) return Result::Failure(*error);
  if (auto error = PlaceFields(fields, dataset, grid)) return Result::Failure(*error);
  return Result{VtkData(std::move(grid)), {}};
}

}  // namespace Qorn::io::internal
