#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "tesk/io/vtk_format.h"

namespace {

using Qorn::data::ArraysFit;

// Accepted data must be whole: meshes index their vertices, grids hold a
// sample per point, point scalars are none or one per point, and every
// array has a tuple per point or cell.
bool Usable(const Qorn::io::VtkData& data) {
  if (auto* mesh = std::get_if<Qorn::data::TriangleMesh>(&data)) return Qorn::data::IsWellFormed(*mesh);
  if (auto* grid = std::get_if<Qorn::data::ScalarGrid>(&data)) return Qorn::data::IsWellFormed(*grid);
  if (auto* cloud = std::get_if<Qorn::data::PointCloud>(&data))
    return !cloud->points.empty() && (cloud->scalars.empty() || cloud->hasScalars()) &&
           ArraysFit(cloud->arrays.points, cloud->points.size());
  const auto& lines = std::get<Qorn::data::LineSet>(data);
  return !lines.segments.empty() && ArraysFit(lines.arrays.points, 2 * lines.segments.size()) &&
         ArraysFit(lines.arrays.cells, lines.segments.size());
}

// Unstructured cells must name points that exist, with offsets that rise to the connectivity's end.
bool Usable(const Qorn::data::UnstructuredCells& cells) {
  if (cells.offsets.size() != cells.types.size() + 1 || cells.offsets.front() != 0 ||
      cells.offsets.back() > cells.connectivity.size())
    return false;
  for (size_t c = 0; c + 1 < cells.offsets.size(); ++c)
    if (cells.offsets[c] > cells.offsets[c + 1]) return false;
  for (uint64_t point : cells.connectivity)
    if (point >= cells.points.size()) return false;
  return ArraysFit(cells.arrays.points, cells.points.size()) && ArraysFit(cells.arrays.cells, cells.cellCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = Qorn::io::ParseVtk(bytes);
  if (result.ok() && !Usable(result.value)) __builtin_trap();
  auto cells = Qorn::io::ParseVtkUnstructuredCells(bytes);
  if (cells.ok() && !Usable(cells.value)) __builtin_trap();
  return 0;
}
