#include "tesk/io/grid_placement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Qorn::io {

bool GridPlacement::start(const OrientedVolume& volume, data::SampleType type, data::ScalarGrid& grid, std::string& error) {
  if (layOut(volume, type, grid, error)) return true;
  OrientedVolume inFileOrder = volume;
  inFileOrder.axes = OrientedVolume{}.axes;
  std::string never;  // axes along the world's own always fit
  layOut(inFileOrder, type, grid, never);
  return false;
}

bool GridPlacement::layOut(const OrientedVolume& volume, data::SampleType type, data::ScalarGrid& grid, std::string& error) {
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
  next_ = 0;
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
void GridPlacement::putBox(const std::byte* from, const std::array<int, 3>& low, const std::array<int, 3>& high) {
  T* to = samples_->as<T>().data();
  // The box's samples lie in the file's order. The innermost loop runs
  // along the axis that moves least in the grid, so that consecutive writes
  // land side by side however the file's axes are ordered; of the other two
  // the one that moves least in the file runs next, so that the samples
  // read between two steps of the outer loop stay in the cache.
  const std::array<std::ptrdiff_t, 3> fromStride{1, high[0] - low[0],
                                                 std::ptrdiff_t{high[0] - low[0]} * (high[1] - low[1])};
  int inner = 0;
  for (int axis = 1; axis < 3; ++axis)
    if (std::abs(step_[axis]) < std::abs(step_[inner])) inner = axis;
  const int middle = inner == 0 ? 1 : 0, outer = 3 - inner - middle;
  std::array<int, 3> index{};
  for (index[outer] = low[outer]; index[outer] < high[outer]; ++index[outer])
    for (index[middle] = low[middle]; index[middle] < high[middle]; ++index[middle]) {
      index[inner] = low[inner];
      std::ptrdiff_t at = first_, source = 0;
      for (int axis = 0; axis < 3; ++axis) {
        at += index[axis] * step_[axis];
        source += (index[axis] - low[axis]) * fromStride[axis];
      }
      for (int i = low[inner]; i < high[inner]; ++i, at += step_[inner], source += fromStride[inner])
        std::memcpy(to + at, from + source * static_cast<std::ptrdiff_t>(sizeof(T)), sizeof(T));
    }
}

void GridPlacement::put(std::span<const std::byte> samples) {
  data::WithSampleType(samples_->type(), [&]<class T>(T) {
    const std::byte* from = samples.data();
    std::size_t count = samples.size() / sizeof(T);
    const std::size_t row = static_cast<std::size_t>(counts_[0]), plane = row * static_cast<std::size_t>(counts_[1]);
    // In boxes the file holds in one run: the rest of a row, whole rows of
    // a slice, whole slices.
    while (count > 0) {
      const std::array<int, 3> at{static_cast<int>(next_ % row), static_cast<int>(next_ / row % counts_[1]),
                                  static_cast<int>(next_ / plane)};
      std::array<int, 3> high{at[0] + 1, at[1] + 1, at[2] + 1};
      if (at[0] != 0 || count < row) {
        high[0] = at[0] + static_cast<int>(std::min<std::size_t>(count, row - at[0]));
      } else if (at[1] != 0 || count < plane) {
        high[0] = counts_[0];
        high[1] = at[1] + static_cast<int>(std::min<std::size_t>(count / row, counts_[1] - at[1]));
      } else {
        high[0] = counts_[0];
        high[1] = counts_[1];
        high[2] = at[2] + static_cast<int>(count / plane);
      }
      putBox<T>(from, at, high);
      const std::size_t done = static_cast<std::size_t>(high[0] - at[0]) * (high[1] - at[1]) * (high[2] - at[2]);
      from += done * sizeof(T);
      count -= done;
      next_ += done;
    }
  });
}

}  // namespace Qorn::io
