#pragma once

#include <cstddef>

#include "tesk/data/sample_array.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// Samples on a regular, axis-aligned lattice of nx * ny * nz points, in the
// number type their source gave them (float for computed fields).
// Sample (i, j, k) sits at origin + (i * spacing.x, j * spacing.y, k * spacing.z)
// and is stored at index i + nx * (j + ny * k) (x fastest), the layout of raw
// volume files. A 2D image is a grid with one of the counts equal to 1.
struct ScalarGrid {
  int nx = 0;
  int ny = 0;
  int nz = 0;
  Vec3 origin;
  Vec3 spacing{1.0f, 1.0f, 1.0f};
  SampleArray samples;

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

  Vec3 positionOf(int i, int j, int k) const {
    return origin + Vec3{i * spacing.x, j * spacing.y, k * spacing.z};
  }
  int count(int axis) const { return axis == 0 ? nx : (axis == 1 ? ny : nz); }
  bool empty() const { return samples.empty(); }
};

// True when every count is at least 1, the sample vector matches the counts and
// every spacing is positive and finite.
bool IsWellFormed(const ScalarGrid& grid);

// The smallest and largest sample; {0, 0} for an empty grid. NaN samples are ignored.
struct ValueRange {
  float min = 0.0f;
  float max = 0.0f;
};
ValueRange RangeOf(const ScalarGrid& grid);

}  // namespace Qorn::data
