#pragma once

#include "tesk/data/scalar_grid.h"

namespace Qorn::data {

enum class Axis { X = 0, Y = 1, Z = 2 };

// A slice as a data kind of its own: the plane of samples and the axis it
// crosses. Kept apart from ScalarGrid so that what consumes volumes (an
// isosurface) and what consumes images (a colour display) are told apart.
struct SliceImage {
  Axis axis = Axis::Z;
  ScalarGrid plane;
};

// One plane of samples across `axis`, as a grid whose count along that axis is 1
// and whose origin lies in the plane, so the slice keeps its place in the scene.
// `index` is clamped to the grid. An ill-formed grid gives an empty grid.
ScalarGrid SliceAtIndex(const ScalarGrid& grid, Axis axis, int index);

// The plane at a scene coordinate along `axis`, linearly interpolated between
// the two nearest sample planes; the position is clamped to the grid's extent.
ScalarGrid SliceAtPosition(const ScalarGrid& grid, Axis axis, float position);

}  // namespace Qorn::data
