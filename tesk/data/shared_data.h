#pragma once

#include <memory>

#include "tesk/data/colormap.h"
#include "tesk/data/line_set.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/data/slice.h"
#include "tesk/data/triangle_mesh.h"

namespace Qorn::data {

// The value types that scene objects publish their data under. Data is shared
// as immutable snapshots: an update builds a new one and publishes it, so a
// reader holding one never sees it change and copying a value costs a pointer.
// An empty pointer means "no data yet" (e.g. an unconnected transform).
// Objects that produce the same kind of data use the same type here, so that
// what consumes one producer's output consumes every other's.
using SharedTriangleMesh = std::shared_ptr<const TriangleMesh>;
using SharedPointCloud = std::shared_ptr<const PointCloud>;
using SharedScalarGrid = std::shared_ptr<const ScalarGrid>;
using SharedLineSet = std::shared_ptr<const LineSet>;
using SharedSliceImage = std::shared_ptr<const SliceImage>;
using SharedColormap = std::shared_ptr<const Colormap>;

template <class T>
std::shared_ptr<const T> Share(T data) {
  return std::make_shared<const T>(std::move(data));
}

}  // namespace Qorn::data
