#include "tesk/io/vtk_format.h"

#include <string>
#include <utility>

#include "tesk/io/internal/text_scan.h"
#include "tesk/io/internal/vtk_cursor.h"
#include "tesk/io/internal/vtk_datasets.h"

namespace Qorn::io {
namespace {

using internal::Quoted;
using internal::VtkCursor;
using Result = ParseResult<VtkData>;

// The four lines before the dataset: they set the cursor's encoding and
// name the dataset; an error otherwise.
std::optional<std::string> ReadHead(VtkCursor& cursor, std::string& dataset) {
  const std::string magic = cursor.line();
  if (magic.substr(0, 22) != "# vtk DataFile Version")
    return "vtk: the file does not start with '# vtk DataFile Version'";
  cursor.line();  // the title
  const std::string encoding(internal::Trim(cursor.line()));
  if (encoding != "ASCII" && encoding != "BINARY")
    return "vtk: the third line must say ASCII or BINARY, not " + Quoted(encoding);
  cursor.setBinary(encoding == "BINARY");
  if (cursor.word() != "DATASET") return "vtk: the fourth line must name the DATASET";
  dataset = cursor.word();
  return std::nullopt;
}

// What the rest of the host relies on: meshes index their vertices, grids
// hold a sample per point with positive finite spacing, point scalars are
// none or one per point, every array has a tuple per point or cell, and
// nothing is empty.
bool HoldsTogether(const VtkData& data) {
  if (auto* mesh = std::get_if<data::TriangleMesh>(&data)) return data::IsWellFormed(*mesh);
  if (auto* grid = std::get_if<data::ScalarGrid>(&data)) return data::IsWellFormed(*grid);
  if (auto* cloud = std::get_if<data::PointCloud>(&data))
    return !cloud->points.empty() && (cloud->scalars.empty() || cloud->scalars.size() == cloud->points.size()) &&
           data::ArraysFit(cloud->arrays.points, cloud->points.size());
  const auto& lines = std::get<data::LineSet>(data);
  return !lines.segments.empty() && data::ArraysFit(lines.arrays.points, 2 * lines.segments.size()) &&
         data::ArraysFit(lines.arrays.cells, lines.segments.size());
}

Result ReadDataset(VtkCursor& cursor, const std::string& dataset) {
  if (dataset == "STRUCTURED_POINTS" || dataset == "RECTILINEAR_GRID" || dataset == "STRUCTURED_GRID")
    return internal::ReadVtkStructuredDataset(cursor, dataset);
  if (dataset == "POLYDATA") return internal::ReadVtkPolyData(cursor);
  if (dataset == "UNSTRUCTURED_GRID") return internal::ReadVtkUnstructuredSurface(cursor);
  return Result::Failure("vtk: DATASET " + Quoted(dataset) +
                         " is not read (STRUCTURED_POINTS, RECTILINEAR_GRID, STRUCTURED_GRID, POLYDATA or "
                         "UNSTRUCTURED_GRID)");
}

// A file that cannot be read says so, rather than what its cut text looks like.
template <class T>
ParseResult<T> WithReadError(const VtkCursor& cursor, ParseResult<T> result) {
  if (!cursor.ioError().empty()) return ParseResult<T>::Failure("vtk: " + cursor.ioError());
  return result;
}

Result Parse(ByteSource& source) {
  VtkCursor cursor(source);
  std::string dataset;
  if (auto error = ReadHead(cursor, dataset)) return WithReadError(cursor, Result::Failure(*error));
  Result result = WithReadError(cursor, ReadDataset(cursor, dataset));
  if (result.ok() && !HoldsTogether(result.value))
    return Result::Failure("vtk: the " + dataset + " data does not hold together (spacing, indices or counts)");
  return result;
}

}  // namespace

ParseResult<VtkData> ParseVtk(std::string_view bytes) {
  ByteSource source(bytes);
  return Parse(source);
}

ParseResult<VtkData> LoadVtkFile(InputFile& file) {
  ByteSource source(file);
  return Parse(source);
}

ParseResult<data::UnstructuredCells> ParseVtkUnstructuredCells(std::string_view bytes) {
  using CellsResult = ParseResult<data::UnstructuredCells>;
  ByteSource source(bytes);
  VtkCursor cursor(source);
  std::string dataset;
  if (auto error = ReadHead(cursor, dataset)) return CellsResult::Failure(*error);
  if (dataset != "UNSTRUCTURED_GRID")
    return CellsResult::Failure("vtk: the file holds " + Quoted(dataset) + ", not an UNSTRUCTURED_GRID");
  auto grid = internal::ReadVtkUnstructuredGrid(cursor);
  if (!grid.ok()) return CellsResult::Failure(std::move(grid.error));
  return CellsResult{std::move(grid.value.cells), {}};
}

}  // namespace Qorn::io
