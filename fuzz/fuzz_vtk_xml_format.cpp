#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "tesk/io/pvd_collection.h"
#include "tesk/io/vtk_xml_format.h"

namespace {

// Accepted data must be whole: meshes index their vertices, grids hold a
// sample per point, arrays a tuple per point or cell, point scalars are none
// or one per point.
bool Usable(const Qorn::io::VtkXmlData& data) {
  using namespace Qorn::data;
  if (auto* mesh = std::get_if<TriangleMesh>(&data)) return IsWellFormed(*mesh);
  if (auto* grid = std::get_if<ScalarGrid>(&data)) return IsWellFormed(*grid);
  if (auto* cloud = std::get_if<PointCloud>(&data))
    return !cloud->points.empty() && (cloud->scalars.empty() || cloud->hasScalars()) &&
           ArraysFit(cloud->arrays.points, cloud->points.size());
  const auto& lines = std::get<LineSet>(data);
  return !lines.segments.empty() && ArraysFit(lines.arrays.points, 2 * lines.segments.size()) &&
         ArraysFit(lines.arrays.cells, lines.segments.size());
}

}  // namespace

// The same bytes are read as a VTK XML dataset and as a ParaView collection,
// the two documents of the format family.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = Qorn::io::ParseVtkXml(bytes);
  if (result.ok() && !Usable(result.value)) __builtin_trap();
  auto collection = Qorn::io::ParsePvdCollection(bytes);
  if (collection.ok())
    for (const auto& entry : collection.value)
      if (entry.file.empty()) __builtin_trap();
  return 0;
}
