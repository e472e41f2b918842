#pragma once

#include <vector>

#include "tesk/objects/saveable.h"
#include "tesk/objects/object.h"

namespace Qorn::io {

// A saver per format per data output of object: meshes as .obj and .ply,
// point clouds as .csv, grids as .nrrd, in output order. Each saver writes the
// output's value as seen through the context it is given, and refuses when
// the object has left the scene or the output holds no data yet.
std::vector<VSaveable::NamedSaver> DataExporters(const VObject& object);

}  // namespace Qorn::io
