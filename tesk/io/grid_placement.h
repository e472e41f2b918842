#pragma once

#include <array>
#include <cstddef>
#include <span>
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
  std::array<std::array<double, 3>, 3> axes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  std::array<double, 3> origin{0, 0, 0};
};

// Where each sample of a volume goes on the axis-aligned grid with positive
// spacing that covers the same places: index axes that run against a world
// axis are reversed and axes that are swapped are reordered, so every sample
// lands where the file puts it. An oblique axis is placed along the world
// axis it is closest to. The samples are put in place as the file gives
// them, piece by piece, so a reordered volume never needs a second copy.
class GridPlacement {
 public:
  // Lays grid out for volume, with samples of type, all zero until put.
  // Returns false with error set when two index axes are closest to the same
  // world axis or an axis has no length; grid is then laid out in the file's
  // order all the same, so that the data can still be read (readers report
  // its faults before the axes').
  bool start(const OrientedVolume& volume, data::SampleType type, data::ScalarGrid& grid, std::string& error);

  // True when the file's order is the grid's: its samples can be read
  // straight into the grid's array.
  bool inFileOrder() const { return inFileOrder_; }

  // Puts the file's next samples, in this machine's byte order, in their
  // places; samples holds whole samples, no more than are left.
  void put(std::span<const std::byte> samples);

 private:
  bool layOut(const OrientedVolume& volume, data::SampleType type, data::ScalarGrid& grid, std::string& error);
  // Puts the samples of the box of file indices from low up to high, which
  // from holds in the file's order.
  template <class T>
  void putBox(const std::byte* from, const std::array<int, 3>& low, const std::array<int, 3>& high);

  data::SampleArray* samples_ = nullptr;
  std::array<int, 3> counts_{};
  // Where the file's sample (i, j, k) goes: first_ + i * step_[0] + j * step_[1] + k * step_[2].
  std::array<std::ptrdiff_t, 3> step_{};
  std::ptrdiff_t first_ = 0;
  std::size_t next_ = 0;  // the file's index of the next sample put
  bool inFileOrder_ = true;
};

}  // namespace Qorn::io
