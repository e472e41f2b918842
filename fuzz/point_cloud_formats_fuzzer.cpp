/*
 * Feeds the input to both the CSV and the XYZ point parsers. It traps when an accepted cloud has
 * non-empty scalars that hasScalars() rejects, or point arrays that do not fit its point count.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tesk/io/point_cloud_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto parse : {Qorn::io::ParseCsvPoints, Qorn::io::ParseXyzPoints}) {
    auto result = parse(bytes);
    // A rejected input is a valid outcome, so only accepted clouds are checked.
    if (!result.ok()) continue;
    const Qorn::data::PointCloud& cloud = result.value;
    if ((!cloud.scalars.empty() && !cloud.hasScalars()) || !Qorn::data::ArraysFit(cloud.arrays.points, cloud.points.size()))
      __builtin_trap();
  }
  return 0;
}
