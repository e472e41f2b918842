/*
 * Implements the grid's sizing, validity checks and range query. resize and PlaceOnAxes set up the
 * lattice, and IsWellFormed checks the counts, arrays and spacing before checking rectilinear or
 * curvilinear positions through AxesFit. RangeOf scans the samples in their stored type.
 */
#include "tesk/data/scalar_grid.h"

#include <cmath>
#include <type_traits>

namespace Qorn::data {

void ScalarGrid::resize(int x_count, int y_count, int z_count, SampleType type) {
  nx = x_count;
  ny = y_count;
  nz = z_count;
  // The old samples are replaced outright; arrays, axes and points are left as they were.
  samples = SampleArray(type, static_cast<std::size_t>(nx) * ny * nz);
}

std::size_t ScalarGrid::cellCount() const {
  // An axis with one point counts as one cell, so a 4 x 3 x 1 image has 3 * 2 * 1 = 6 cells rather
  // than none.
  const auto cells = [](int n) { return static_cast<std::size_t>(n > 1 ? n - 1 : 1); };
  return cells(nx) * cells(ny) * cells(nz);
}

namespace {

bool AxesFit(const ScalarGrid& grid) {
  if (grid.isUniform()) return true;
  // A curvilinear grid needs exactly one position per sample and must not also have axes.
  if (grid.isCurvilinear()) return grid.points.size() == grid.sampleCount() && !grid.isRectilinear();
  for (int axis = 0; axis < 3; ++axis) {
    const std::vector<float>& coordinates = grid.axes[axis];
    if (coordinates.size() != static_cast<std::size_t>(grid.count(axis))) return false;
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
      if (!std::isfinite(coordinates[i])) return false;
      // NaN and infinite coordinates are rejected, and values must strictly ascend, so a repeated
      // coordinate fails.
      if (i > 0 && !(coordinates[i] > coordinates[i - 1])) return false;
    }
  }
  return true;
}

}  // namespace

namespace {

bool EvenlySpaced(const std::vector<float>& axis) {
  if (axis.size() < 3) return true;
  const double length = static_cast<double>(axis.back()) - axis.front();
  const double step = length / static_cast<double>(axis.size() - 1);
  for (std::size_t i = 0; i < axis.size(); ++i)
    if (std::abs(axis[i] - (axis.front() + step * static_cast<double>(i))) > 1e-5 * std::abs(length)) return false;
  return true;
}

}  // namespace

void PlaceOnAxes(ScalarGrid& grid, std::array<std::vector<float>, 3> axes) {
  for (const auto& axis : axes)
    if (!EvenlySpaced(axis)) {
      // A single uneven axis makes the grid keep all three axes as coordinates, and origin and
      // spacing are left untouched.
      grid.axes = std::move(axes);
      return;
    }
  for (int a = 0; a < 3; ++a) {
    grid.origin[a] = axes[a].front();
    // A single-coordinate axis gets a spacing of 1, since a spacing of zero would fail
    // IsWellFormed.
    grid.spacing[a] = axes[a].size() > 1 ? (axes[a].back() - axes[a].front()) / static_cast<float>(axes[a].size() - 1) : 1.0f;
  }
  grid.axes = {};
}

bool IsWellFormed(const ScalarGrid& grid) {
  if (grid.nx < 1 || grid.ny < 1 || grid.nz < 1) return false;
  const std::size_t expected = grid.sampleCount();
  // Samples may be absent only when point arrays are present to carry the data.
  if (grid.samples.empty() ? grid.arrays.points.empty() : grid.samples.size() != expected) return false;
  if (!ArraysFit(grid.arrays.points, expected) || !ArraysFit(grid.arrays.cells, grid.cellCount())) return false;
  for (int axis = 0; axis < 3; ++axis) {
    const float step = grid.spacing[axis];
    // Spacing is checked for every grid, even a rectilinear or curvilinear one, and the negated
    // comparison makes NaN fail as well.
    if (!(step > 0.0f) || !std::isfinite(step)) return false;
  }
  return AxesFit(grid);
}

ValueRange RangeOf(const ScalarGrid& grid) {
  // Compared in the samples' own type; reported as floats, as every sample
  // converts to one (the conversion keeps the order, so the ends agree).
  return WithSamples(grid.samples, []<class T>(std::span<const T> samples) {
    ValueRange range;
    bool seen = false;
    T low{}, high{};
    for (T value : samples) {
      if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(value)) continue;
      // The first non-NaN value seeds both ends; an all-NaN or empty grid keeps the default of {0,
      // 0}.
      if (!seen) {
        low = high = value;
        seen = true;
      } else if (value < low) {
        low = value;
      } else if (value > high) {
        high = value;
      }
    }
    if (seen) range = {static_cast<float>(low), static_cast<float>(high)};
    return range;
  });
}

}  // namespace Qorn::data
