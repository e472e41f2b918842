#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "tesk/data/data_array.h"
#include "tesk/data/sample_array.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// Samples on a regular, axis-aligned lattice of nx * ny * nz points, in the
// number type their source gave them (float for computed fields).
// Sample (i, j, k) sits at origin + (i * spacing.x, j * spacing.y, k * spacing.z)
// and is stored at index i + nx * (j + ny * k) (x fastest), the layout of raw
// volume files. A 2D image is a grid with one of the counts equal to 1.
//
// `samples` is the active scalar, the field every grid filter reads unless
// told another; it may be empty when the grid holds only vectors. Further
// fields are in `arrays`, in the same sample order (point arrays) or one per
// cell of (nx-1) * (ny-1) * (nz-1), x fastest (cell arrays).
//
// Rectilinear and curvilinear grids keep their sample positions: `axes`
// holds each axis's coordinates (ascending) for a rectilinear grid, `points`
// every sample's position for a curvilinear one; both are empty for a
// uniform grid, which origin and spacing place. Filters that need a uniform
// lattice resample the others (see grid_resampling.h).
struct ScalarGrid {
  int nx = 0;
  int ny = 0;
  int nz = 0;
  Vec3 origin;
  Vec3 spacing{1.0f, 1.0f, 1.0f};
  SampleArray samples;
  std::string scalarName;
  DataArrays arrays;
  std::array<std::vector<float>, 3> axes;
  std::vector<Vec3> points;

  // Sets the counts and makes samples to match, all zero.
  void resize(int x_count, int y_count, int z_count, SampleType type = SampleType::kFloat);
  SampleType type() const { return samples.type(); }

  std::size_t index(int i, int j, int k) const {
    return static_cast<std::size_t>(i) +
           static_cast<std::size_t>(nx) * (static_cast<std::size_t>(j) + static_cast<std::size_t>(ny) * k);
  }
  // A float grid's sample.
  float at(int i, int j, int k) const { return samples.as<float>()[index(i, j, k)]; }
  float& at(int i, int j, int k) { return samples.as<float>()[index(i, j, k)]; }
  // Any grid's sample, as a float.
  float value(int i, int j, int k) const { return samples.value(index(i, j, k)); }

  bool isRectilinear() const { return !axes[0].empty(); }
  bool isCurvilinear() const { return !points.empty(); }
  bool isUniform() const { return !isRectilinear() && !isCurvilinear(); }
  std::size_t sampleCount() const { return static_cast<std::size_t>(nx) * ny * nz; }
  std::size_t cellCount() const;

  Vec3 positionOf(int i, int j, int k) const {
    if (isCurvilinear()) return points[index(i, j, k)];
    if (isRectilinear()) return {axes[0][i], axes[1][j], axes[2][k]};
    return origin + Vec3{i * spacing.x, j * spacing.y, k * spacing.z};
  }
  int count(int axis) const { return axis == 0 ? nx : (axis == 1 ? ny : nz); }
  bool empty() const { return samples.empty(); }
};

// True when every count is at least 1, the samples (when there are any; a
// grid without them must have point arrays) and every array match the
// counts, every spacing is positive and finite, and rectilinear axes or
// curvilinear points (when given) match the counts, axes ascending.
bool IsWellFormed(const ScalarGrid& grid);

// Places the grid on these axis coordinates (ascending, one per sample along
// each axis): axes that all step evenly, to 1e-5 of their length, become
// origin and spacing, a uniform grid; otherwise the grid keeps them as a
// rectilinear one.
void PlaceOnAxes(ScalarGrid& grid, std::array<std::vector<float>, 3> axes);

// The smallest and largest sample; {0, 0} for an empty grid. NaN samples are ignored.
struct ValueRange {
  float min = 0.0f;
  float max = 0.0f;
};
ValueRange RangeOf(const ScalarGrid& grid);

}  // namespace Qorn::data
