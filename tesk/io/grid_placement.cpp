#include "tesk/io/grid_placement.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "tesk/core/work_monitor.h"

namespace Qorn::io {
namespace {

// Reverses the grid's samples along one of its axes, in place: a volume of
// hundreds of megabytes needs no second copy to be turned around.
template <class T>
void ReverseAxis(data::ScalarGrid& grid, T* samples, int axis) {
  const size_t nx = static_cast<size_t>(grid.nx), ny = static_cast<size_t>(grid.ny), nz = static_cast<size_t>(grid.nz);
  if (axis == 0) {
    for (size_t row = 0; row < ny * nz; ++row) std::reverse(samples + row * nx, samples + (row + 1) * nx);
    return;
  }
  // Whole rows (axis 1) or whole slabs (axis 2) change places.
  const size_t block = axis == 1 ? nx : nx * ny, blocks = axis == 1 ? ny : nz, groups = axis == 1 ? nz : 1;
  for (size_t group = 0; group < groups; ++group) {
    T* first = samples + group * block * blocks;
    for (size_t low = 0, high = blocks - 1; low < high; ++low, --high)
      std::swap_ranges(first + low * block, first + (low + 1) * block, first + high * block);
  }
}

// The samples moved to their places on the world axes: worldOf[a] is the
// grid axis index axis a runs along.
template <class T>
void Reorder(const OrientedVolume& volume, std::span<const T> from, const std::array<int, 3>& worldOf,
             const std::array<bool, 3>& reversed, data::ScalarGrid& grid) {
  grid.samples = data::SampleArray(volume.samples.type(), from.size());
  T* to = grid.samples.as<T>().data();
  size_t at = 0;
  std::array<int, 3> index{}, target{};
  WorkTracker tracker(from.size(), "placing the samples");
  for (index[2] = 0; index[2] < volume.counts[2]; ++index[2])
    for (index[1] = 0; index[1] < volume.counts[1]; ++index[1])
      for (index[0] = 0; index[0] < volume.counts[0]; ++index[0], ++at) {
        tracker.reach(at);
        for (int axis = 0; axis < 3; ++axis)
          target[worldOf[axis]] = reversed[axis] ? volume.counts[axis] - 1 - index[axis] : index[axis];
        to[grid.index(target[0], target[1], target[2])] = from[at];
      }
}

}  // namespace

bool PlaceOnWorldAxes(OrientedVolume& volume, data::ScalarGrid& grid, std::string& error) {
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
  grid.nx = counts[0];
  grid.ny = counts[1];
  grid.nz = counts[2];
  grid.origin = {static_cast<float>(origin[0]), static_cast<float>(origin[1]), static_cast<float>(origin[2])};
  grid.spacing = {static_cast<float>(spacing[0]), static_cast<float>(spacing[1]), static_cast<float>(spacing[2])};
  if (worldOf == std::array<int, 3>{0, 1, 2}) {
    grid.samples = std::move(volume.samples);
    data::WithSamples(grid.samples, [&]<class T>(std::span<T> samples) {
      for (int axis = 0; axis < 3; ++axis)
        if (reversed[axis]) ReverseAxis(grid, samples.data(), axis);
    });
    return true;
  }
  data::WithSamples(std::as_const(volume.samples), [&]<class T>(std::span<const T> samples) {
    Reorder(volume, samples, worldOf, reversed, grid);
  });
  volume.samples = {};
  return true;
}

}  // namespace Qorn::io
