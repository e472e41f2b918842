#include "tesk/data/random_points.h"

#include <algorithm>
#include <random>

namespace Qorn::data {

PointCloud RandomPointCloud(int count, std::uint32_t seed, float extent) {
  PointCloud cloud;
  const int n = std::max(count, 0);
  cloud.points.reserve(n);
  cloud.scalars.reserve(n);
  // mt19937's sequence is fixed by the standard; the standard distributions are
  // not, so the mapping to [-extent, extent) is done here by hand.
  std::mt19937 engine(seed);
  auto coordinate = [&engine, extent] {
    const float unit = static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f);
    return (2.0f * unit - 1.0f) * extent;
  };
  for (int i = 0; i < n; ++i) {
    const float x = coordinate();
    const float y = coordinate();
    const float z = coordinate();
    const Vec3 point{x, y, z};
    cloud.points.push_back(point);
    cloud.scalars.push_back(Length(point));
  }
  return cloud;
}

}  // namespace Qorn::data
