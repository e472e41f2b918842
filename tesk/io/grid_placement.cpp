#include "tesk/io/grid_placement.h"

#include <cmath>

namespace Qorn::io {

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
  const bool inPlace = worldOf == std::array<int, 3>{0, 1, 2} && !reversed[0] && !reversed[1] && !reversed[2];
  if (inPlace) {
    grid.samples = std::move(volume.samples);
    return true;
  }
  grid.samples.assign(volume.samples.size(), 0.0f);
  size_t from = 0;
  std::array<int, 3> index{}, target{};
  for (index[2] = 0; index[2] < volume.counts[2]; ++index[2])
    for (index[1] = 0; index[1] < volume.counts[1]; ++index[1])
      for (index[0] = 0; index[0] < volume.counts[0]; ++index[0], ++from) {
        for (int axis = 0; axis < 3; ++axis)
          target[worldOf[axis]] = reversed[axis] ? volume.counts[axis] - 1 - index[axis] : index[axis];
        grid.samples[grid.index(target[0], target[1], target[2])] = volume.samples[from];
      }
  volume.samples.clear();
  return true;
}

}  // namespace Qorn::io
