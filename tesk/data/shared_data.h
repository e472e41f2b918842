#pragma once

#include <memory>
#include <string>

#include "tesk/data/colormap.h"
#include "tesk/data/line_set.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/data/slice.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/values/value_text.h"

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

namespace Qorn {

// Data values have no text to parse; their text is a one-line summary for
// listings ("TriangleMesh: 482 vertices, 960 triangles"), "no data" when empty.
template <class T>
struct DataValueText {
  static constexpr bool kHasText = false;
  static std::string toText(const std::shared_ptr<const T>& value);
  static bool fromText(const std::string&, const ValueMap&, std::shared_ptr<const T>&) { return false; }
};

template <>
std::string DataValueText<data::TriangleMesh>::toText(const data::SharedTriangleMesh&);
template <>
std::string DataValueText<data::PointCloud>::toText(const data::SharedPointCloud&);
template <>
std::string DataValueText<data::ScalarGrid>::toText(const data::SharedScalarGrid&);
template <>
std::string DataValueText<data::LineSet>::toText(const data::SharedLineSet&);
template <>
std::string DataValueText<data::SliceImage>::toText(const data::SharedSliceImage&);
template <>
std::string DataValueText<data::Colormap>::toText(const data::SharedColormap&);

template <>
struct ValueText<data::SharedTriangleMesh> : DataValueText<data::TriangleMesh> {};
template <>
struct ValueText<data::SharedPointCloud> : DataValueText<data::PointCloud> {};
template <>
struct ValueText<data::SharedScalarGrid> : DataValueText<data::ScalarGrid> {};
template <>
struct ValueText<data::SharedLineSet> : DataValueText<data::LineSet> {};
template <>
struct ValueText<data::SharedSliceImage> : DataValueText<data::SliceImage> {};
template <>
struct ValueText<data::SharedColormap> : DataValueText<data::Colormap> {};

}  // namespace Qorn
