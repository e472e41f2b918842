#pragma once

#include "tesk/core/thread_pool.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

// The surface where the grid's (trilinearly sampled) field crosses `isovalue`,
// cell by cell (marching cubes): one vertex per grid edge the surface crosses,
// shared by every triangle of the cells around that edge. Samples above the
// isovalue count as inside; triangles are oriented and per-vertex normals
// (from the field's gradient) point towards lower values, i.e. out of a
// density blob and into a distance-field tube. Where the field is flat the
// surface's own shape gives the normal instead. A renderer that lights both
// sides shows either kind correctly.
// Where two diagonally opposite corners of a cell face are inside, the surface
// keeps them apart. Neighbouring cells therefore always agree, and where the
// surface closes inside the grid every edge belongs to exactly two triangles.
// An ill-formed grid, or one with fewer than 2 points on an axis, gives an
// empty mesh; so does one whose surface would need more than 2^32 vertices.
//
// Runs on the pool's threads; the mesh is the same for every thread count.
// Reports its progress to this thread's work monitor and throws WorkCancelled
// when that is cancelled (see tesk/core/work_monitor.h).
TriangleMesh Isosurface(const ScalarGrid& grid, float isovalue, ThreadPool& pool);
TriangleMesh Isosurface(const ScalarGrid& grid, float isovalue);  // on ThreadPool::Shared()

}  // namespace Qorn::data
