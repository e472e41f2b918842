#pragma once

#include <cstdint>

#include "tesk/data/point_cloud.h"

namespace Qorn::data {

// `count` points spread uniformly in the cube [-extent, extent]^3, the same for
// the same seed on every platform. Each point's scalar is its distance from the
// origin, so a colour map shows the cloud's radial structure.
PointCloud RandomPointCloud(int count, std::uint32_t seed, float extent = 1.0f);

}  // namespace Qorn::data
