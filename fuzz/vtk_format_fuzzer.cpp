#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "tesk/io/vtk_format.h"

namespace {

// Accepted data must be whole: meshes index their vertices, grids hold a
// sample per point, point scalars are none or one per point.
bool Usable(const Qorn::io::VtkData& data) {
  if (auto* mesh = std::get_if<Qorn::data::TriangleMesh>(&data)) return Qorn::data::IsWellFormed(*mesh);
  if (auto* grid = std::get_if<Qorn::data::ScalarGrid>(&data)) return Qorn::data::IsWellFormed(*grid);
  if (auto* cloud = std::get_if<Qorn::data::PointCloud>(&data))
    return !cloud->points.empty() && (cloud->scalars.empty() || cloud->hasScalars());
  return !std::get<Qorn::data::LineSet>(data).segments.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = Qorn::io::ParseVtk(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.ok() && !Usable(result.value)) __builtin_trap();
  return 0;
}
