/*
 * Parses the bytes as PLY and traps on any accepted result the host could not use; rejected input
 * simply ends the run.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tesk/io/ply_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = Qorn::io::ParsePlyContents(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok()) return 0;
  // Whatever is accepted must be data the rest of the host can use.
  const Qorn::io::PlyContents& contents = result.value;
  if (contents.hasFaces && !Qorn::data::IsWellFormed(contents.mesh)) __builtin_trap();
  const Qorn::data::PointCloud& points = contents.points;
  // Without faces, the point cloud must have points, normals and colours either empty or one per
  // point, and point arrays sized to the point count.
  if (!contents.hasFaces && (points.points.empty() || (!points.normals.empty() && !points.hasNormals()) ||
                             (!points.colors.empty() && !points.hasColors()) ||
                             !Qorn::data::ArraysFit(points.arrays.points, points.points.size())))
    __builtin_trap();
  return 0;
}
