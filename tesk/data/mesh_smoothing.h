#pragma once

#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

// Laplacian smoothing: `iterations` times, every vertex moves `factor` (0..1,
// clamped) of the way towards the average of its edge neighbours. Connectivity
// is unchanged; isolated vertices stay put. Normals are recomputed when the
// mesh had them. A mesh that is not well formed is left unchanged. Reports
// each pass to this thread's work monitor; when that is cancelled, throws
// WorkCancelled and leaves the mesh partly smoothed.
void SmoothMesh(TriangleMesh& mesh, int iterations, float factor);

}  // namespace Qorn::data
