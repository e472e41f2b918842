#pragma once

#include "tesk/data/scalar_grid.h"
#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

// The surface where the grid's (trilinearly sampled) field crosses `isovalue`,
// by marching tetrahedra: every cell is cut into six tetrahedra that meet face
// to face with their neighbours', so the surface has no cracks and vertices are
// shared between cells. Samples above the isovalue count as inside; triangles
// are oriented and per-vertex normals (from the field's gradient) point towards
// lower values, i.e. out of a density blob and into a distance-field tube.
// A renderer that lights both sides shows either kind correctly.
// Where the surface closes inside the grid, every edge belongs to exactly two
// triangles. An ill-formed grid, or one with fewer than 2 points on an axis,
// gives an empty mesh.
TriangleMesh Isosurface(const ScalarGrid& grid, float isovalue);

}  // namespace Qorn::data
