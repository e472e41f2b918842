#pragma once

#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

// Closed meshes with outward unit normals, centred at the origin. Every edge is
// shared by exactly two triangles (no seams).

// A latitude/longitude sphere with `segments` around the equator (at least 3)
// and segments/2 rings from pole to pole (at least 2).
TriangleMesh SphereMesh(float radius, int segments);

// A torus around the z axis: `segments` around the ring (at least 3) and
// `tube_segments` around the tube (at least 3).
TriangleMesh TorusMesh(float major_radius, float minor_radius, int segments, int tube_segments);

}  // namespace Qorn::data
