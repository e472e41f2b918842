#pragma once

#include <array>
#include <string>

#include "tesk/data/scalar_grid.h"

namespace Qorn::io {

// A volume as medical files describe it: samples with the first index
// fastest, and the map from index to world, position(i, j, k) = origin +
// i * axes[0] + j * axes[1] + k * axes[2], in the world convention of this
// program (x to the patient's right, y to the anterior, z to the superior:
// "RAS", as NIfTI writes it; readers of LPS files negate x and y).
struct OrientedVolume {
  std::array<int, 3> counts{1, 1, 1};
  data::SampleArray samples;
  std::array<std::array<double, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::array<double, 3> origin{0, 0, 0};
};

// The volume as an axis-aligned grid with positive spacing covering the
// same places: index axes that run against a world axis are reversed and
// axes that are swapped are reordered, so every sample lands where the file
// puts it. An oblique axis is placed along the world axis it is closest to.
// Returns false with error set when two index axes are closest to the same
// world axis or an axis has no length.
bool PlaceOnWorldAxes(OrientedVolume& volume, data::ScalarGrid& grid, std::string& error);

}  // namespace Qorn::io
