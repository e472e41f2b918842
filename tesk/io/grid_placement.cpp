#include "tesk/io/grid_placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qorn::io {

bool GridPlacement::start(const OrientedVolume& volume, data::SampleType type, data::ScalarGrid& grid, std::string& error) {
  std::array<int, 3> worldOf{};   // the world axis each index axis runs along
  std::array<bool, 3> reversed{};
  std::array<double, 3> spacing{};
  std::array<bool, 3> taken{};
  for (int axis = 0; axis < 3; ++axis) {
    const auto& direction = volume.axes[axis];
    int best = 0;
    for (int w = 1; w < 3; ++w)
      if (std::abs(direction[w]) > std::abs(direction[best])) best = w;
    const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!(length > 0) || !std::isfinite(length)) {
      error = "index axis " + std::to_string(axis) + " has no length in space";
      return false;
    }
    if (taken[best]) {
      error = "two index axes run along the same axis of space";
      return false;
    }
    taken[best] = true;
    worldOf[axis] = best;
    reversed[axis] = direction[best] < 0;
    spacing[best] = length;
  }
  // The world position of the sample that becomes the grid's first.
  std::array<double, 3> origin = volume.origin;
  for (int axis = 0; axis < 3; ++axis)
    if (reversed[axis])
      for (int w = 0; w < 3; ++w) origin[w] += (volume.counts[axis] - 1) * volume.axes[axis][w];

  std::array<int, 3> counts{};
  for (int axis = 0; axis < 3; ++axis) counts[worldOf[axis]] = volume.counts[axis];
  grid.resize(counts[0], counts[1], counts[2], type);
  grid.origin = {static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])};
  grid.spacing = {static_cast<float>(spacing[0]), static_cast<float>(spacing[1]), static_cast<float>(spacing[2])};

  const std::array<std::ptrdiff_t, 3> gridStride{1, counts[0], std::ptrdiff_t{counts[0]} * counts[1]};
  const std::array<std::ptrdiff_t, 3> fileStride{1, volume.counts[0], std::ptrdiff_t{volume.counts[0]} * volume.counts[1]};
  samples_ = &grid.samples;
  counts_ = volume.counts;
  first_ = 0;
  next_ = {};
  inFileOrder_ = true;
  for (int axis = 0; axis < 3; ++axis) {
    const std::ptrdiff_t stride = gridStride[worldOf[axis]];
    step_[axis] = reversed[axis] ? -stride : stride;
    if (reversed[axis]) first_ += (volume.counts[axis] - 1) * stride;
    // An axis of one sample is in order whichever way it runs.
    if (volume.counts[axis] > 1 && step_[axis] != fileStride[axis]) inFileOrder_ = false;
  }
  return true;
}

template <class T>
void GridPlacement::putAs(const std::byte* from, std::size_t count) {
  T* to = samples_->as<T>().data();
  while (count > 0) {
    // The rest of the file's current row, along its first index axis.
    const std::size_t run = std::min<std::size_t>(count, static_cast<std::size_t>(counts_[0] - next_[0]));
    std::ptrdiff_t at = first_ + next_[0] * step_[0] + next_[1] * step_[1] + next_[2] * step_[2];
    for (std::size_t i = 0; i < run; ++i, at += step_[0]) std::memcpy(to + at, from + i * sizeof(T), sizeof(T));
    from += run * sizeof(T);
    count -= run;
    next_[0] += static_cast<int>(run);
    if (next_[0] == counts_[0]) {
      next_[0] = 0;
      if (++next_[1] == counts_[1]) {
        next_[1] = 0;
        ++next_[2];
      }
    }
  }
}

void GridPlacement::put(std::span<const std::byte> samples) {
  data::WithSampleType(samples_->type(), [&]<class T>(T) { putAs<T>(samples.data(), samples.size() / sizeof(T)); });
}

}  // namespace Qorn::io
