/*
 * Cuts one plane of samples out of a scalar grid along an axis, either at a whole sample index or
 * at a scene coordinate blended between the two nearest planes. Both public functions reduce their
 * input to a lower plane, an upper plane and a weight, and then call the same type-dispatched
 * copier. It builds a grid one sample thick whose origin sits at the cut.
 */
#include "tesk/data/slice.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace Qorn::data {

namespace {

// The plane between sample planes `lower` and `upper` along `axis`, weighted
// `t` towards upper, placed at `plane_coordinate`. A plane taken whole keeps
// the samples' type; one blended between two planes is float.
template <class T>
ScalarGrid BlendPlanes(const ScalarGrid& grid, std::span<const T> samples, int axis, int lower, int upper, float t,
                       float plane_coordinate) {
  ScalarGrid slice;
  slice.spacing = grid.spacing;
  slice.origin = grid.origin;
  slice.origin[axis] = plane_coordinate;
  // A weight of exactly zero means no blending, so the plane is copied as is and keeps its sample
  // type; any other weight writes floats.
  const bool whole = t == 0.0f;
  slice.resize(axis == 0 ? 1 : grid.nx, axis == 1 ? 1 : grid.ny, axis == 2 ? 1 : grid.nz,
               whole ? grid.type() : SampleType::kFloat);
  T* copied = whole ? slice.samples.as<T>().data() : nullptr;
  float* blended = whole ? nullptr : slice.samples.as<float>().data();
  std::size_t to = 0;
  for (int k = 0; k < slice.nz; ++k) {
    for (int j = 0; j < slice.ny; ++j) {
      for (int i = 0; i < slice.nx; ++i, ++to) {
        // The slice's (i, j, k) maps to the source grid by replacing its coordinate along the cut
        // axis with the lower or upper plane.
        int low[3] = {i, j, k};
        int high[3] = {i, j, k};
        low[axis] = lower;
        high[axis] = upper;
        const T a = samples[grid.index(low[0], low[1], low[2])];
        if (whole) {
          copied[to] = a;
          continue;
        }
        const float first = static_cast<float>(a);
        const float second = static_cast<float>(samples[grid.index(high[0], high[1], high[2])]);
        blended[to] = first + (second - first) * t;
      }
    }
  }
  return slice;
}

ScalarGrid BlendPlanes(const ScalarGrid& grid, int axis, int lower, int upper, float t, float plane_coordinate) {
  // WithSamples hands over the samples as a span of their stored type, which picks the matching
  // template above.
  return WithSamples(grid.samples, [&]<class T>(std::span<const T> samples) {
    return BlendPlanes(grid, samples, axis, lower, upper, t, plane_coordinate);
  });
}

}  // namespace

ScalarGrid SliceAtIndex(const ScalarGrid& grid, Axis axis, int index) {
  if (!IsWellFormed(grid)) return {};
  const int a = static_cast<int>(axis);
  // With count 5, index 9 gives plane 4 and index -3 gives plane 0.
  const int plane = std::clamp(index, 0, grid.count(a) - 1);
  return BlendPlanes(grid, a, plane, plane, 0.0f, grid.origin[a] + plane * grid.spacing[a]);
}

ScalarGrid SliceAtPosition(const ScalarGrid& grid, Axis axis, float position) {
  if (!IsWellFormed(grid)) return {};
  const int a = static_cast<int>(axis);
  const int last = grid.count(a) - 1;
  float offset = (position - grid.origin[a]) / grid.spacing[a];
  // A NaN position would pass through std::clamp unchanged, so it is sent to the first plane
  // instead.
  if (std::isnan(offset)) offset = 0.0f;
  offset = std::clamp(offset, 0.0f, static_cast<float>(last));
  // With origin 0, spacing 2 and 5 planes, position 5 gives offset 2.5, lower 2, upper 3, t 0.5
  // and a plane at 5. Position 20 clamps to offset 4, so lower and upper are both 4 and t is 0,
  // which takes the whole-plane path.
  const int lower = std::min(static_cast<int>(std::floor(offset)), last);
  const int upper = std::min(lower + 1, last);
  const float t = offset - static_cast<float>(lower);
  return BlendPlanes(grid, a, lower, upper, t, grid.origin[a] + offset * grid.spacing[a]);
}

}  // namespace Qorn::data
