#pragma once

#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

// Replaces the mesh's normals by area-weighted averages of its face normals, one
// unit vector per vertex. A vertex that no triangle of non-zero area touches
// gets (0, 0, 1), so every normal is unit length. A mesh that is not well formed
// (an index out of range) is left unchanged.
void ComputeVertexNormals(TriangleMesh& mesh);

}  // namespace Qorn::data
