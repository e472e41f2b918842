#include "tesk/data/shared_data.h"

#include <cstdio>

namespace Qorn {

namespace {

std::string Format(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string GridSummary(const data::ScalarGrid& grid) {
  const data::ValueRange range = data::RangeOf(grid);
  return Format("%d x %d x %d samples, values %g .. %g", grid.nx, grid.ny, grid.nz, range.min, range.max);
}

const char* AxisName(data::Axis axis) {
  return axis == data::Axis::X ? "X" : (axis == data::Axis::Y ? "Y" : "Z");
}

}  // namespace

template <>
std::string DataValueText<data::TriangleMesh>::toText(const data::SharedTriangleMesh& mesh) {
  if (!mesh) return "no data";
  return Format("TriangleMesh: %zu vertices, %zu triangles%s", mesh->vertices.size(), mesh->triangles.size(),
                mesh->hasNormals() ? ", with normals" : "");
}

template <>
std::string DataValueText<data::PointCloud>::toText(const data::SharedPointCloud& cloud) {
  if (!cloud) return "no data";
  return Format("PointCloud: %zu points%s", cloud->points.size(), cloud->hasScalars() ? ", with scalars" : "");
}

template <>
std::string DataValueText<data::ScalarGrid>::toText(const data::SharedScalarGrid& grid) {
  if (!grid) return "no data";
  return "ScalarGrid: " + GridSummary(*grid);
}

template <>
std::string DataValueText<data::LineSet>::toText(const data::SharedLineSet& lines) {
  if (!lines) return "no data";
  return Format("LineSet: %zu segments", lines->segments.size());
}

template <>
std::string DataValueText<data::SliceImage>::toText(const data::SharedSliceImage& image) {
  if (!image) return "no data";
  return std::string("SliceImage: ") + AxisName(image->axis) + " plane, " + GridSummary(image->plane);
}

template <>
std::string DataValueText<data::Colormap>::toText(const data::SharedColormap& map) {
  if (!map) return "no data";
  return Format("Colormap: %zu stops", map->stops.size());
}

}  // namespace Qorn
