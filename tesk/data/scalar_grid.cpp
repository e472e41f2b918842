#include "tesk/data/scalar_grid.h"

#include <cmath>

#include "tesk/core/huge_pages.h"

namespace Qorn::data {

void ScalarGrid::resize(int x_count, int y_count, int z_count) {
  nx = x_count;
  ny = y_count;
  nz = z_count;
  const std::size_t count = static_cast<std::size_t>(nx) * ny * nz;
  if (samples.capacity() < count) {
    // A big volume's first touch is most of the cost of making it.
    std::vector<float>().swap(samples);
    samples.reserve(count);
    PreferHugePages(samples.data(), count * sizeof(float));
  }
  samples.assign(count, 0.0f);
}

bool IsWellFormed(const ScalarGrid& grid) {
  if (grid.nx < 1 || grid.ny < 1 || grid.nz < 1) return false;
  const std::size_t expected = static_cast<std::size_t>(grid.nx) * grid.ny * grid.nz;
  if (grid.samples.size() != expected) return false;
  for (int axis = 0; axis < 3; ++axis) {
    const float step = grid.spacing[axis];
    if (!(step > 0.0f) || !std::isfinite(step)) return false;
  }
  return true;
}

ValueRange RangeOf(const ScalarGrid& grid) {
  ValueRange range;
  bool seen = false;
  for (float value : grid.samples) {
    if (std::isnan(value)) continue;
    if (!seen) {
      range = {value, value};
      seen = true;
    } else if (value < range.min) {
      range.min = value;
    } else if (value > range.max) {
      range.max = value;
    }
  }
  return range;
}

}  // namespace Qorn::data
