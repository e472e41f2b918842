/*
 * Turns each kind of shared data value into one line of display text. Every specialization answers
 * "no data" for a null pointer; otherwise it formats its counts with Format and appends
 * ArraysSummary's list of point and cell arrays. Grids and slice images share GridSummary, which
 * also reports the sample range, so describing a grid costs a full pass over its samples.
 */
#include "tesk/data/shared_data.h"

#include <cstdio>

#include "tesk/data/array_choice.h"

namespace Qorn {

namespace {

std::string Format(const char* format, auto... values) {
  char text[160];
  // Output longer than 159 characters is cut off, and snprintf always terminates the buffer.
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// "; point arrays: a (...), b (...); cell arrays: ...", empty without arrays.
std::string ArraysSummary(const data::DataArrays& arrays) {
  std::string text;
  const auto list = [&](const char* what, const std::vector<data::SharedDataArray>& of) {
    if (of.empty()) return;
    text += std::string("; ") + what + ": ";
    // Each array is described by ArraySummary and joined with commas under its heading, so a kind
    // with no arrays adds nothing.
    for (std::size_t i = 0; i < of.size(); ++i) text += (i > 0 ? ", " : "") + data::ArraySummary(*of[i]);
  };
  list("point arrays", arrays.points);
  list("cell arrays", arrays.cells);
  return text;
}

std::string GridSummary(const data::ScalarGrid& grid) {
  const char* geometry = grid.isRectilinear() ? "rectilinear " : (grid.isCurvilinear() ? "curvilinear " : "");
  // For example, a named 8-bit image reads "64 x 64 x 1 samples, values 0 .. 255 (density,
  // uint8)".
  std::string text = Format("%d x %d x %d %ssamples", grid.nx, grid.ny, grid.nz, geometry);
  // A grid that holds only arrays skips the range and the name.
  if (!grid.samples.empty()) {
    const data::ValueRange range = data::RangeOf(grid);
    text += Format(", values %g .. %g", range.min, range.max);
    // The name and the sample type appear only when the scalar is named.
    if (!grid.scalarName.empty()) text += " (" + grid.scalarName + ", " + data::SampleTypeName(grid.type()) + ")";
  }
  return text + ArraysSummary(grid.arrays);
}

const char* AxisName(data::Axis axis) {
  // Any value other than X and Y is named "Z".
  return axis == data::Axis::X ? "X" : (axis == data::Axis::Y ? "Y" : "Z");
}

}  // namespace

template <>
std::string DataValueText<data::TriangleMesh>::toText(const data::SharedTriangleMesh& mesh) {
  if (!mesh) return "no data";
  return Format("TriangleMesh: %zu vertices, %zu triangles%s", mesh->vertices.size(), mesh->triangles.size(),
                mesh->hasNormals() ? ", with normals" : "") +
         ArraysSummary(mesh->arrays);
}

template <>
std::string DataValueText<data::PointCloud>::toText(const data::SharedPointCloud& cloud) {
  if (!cloud) return "no data";
  return Format("PointCloud: %zu points%s", cloud->points.size(), cloud->hasScalars() ? ", with scalars" : "") +
         (cloud->hasScalars() && !cloud->scalarName.empty() ? " (" + cloud->scalarName + ")" : "") +
         ArraysSummary(cloud->arrays);
}

template <>
std::string DataValueText<data::ScalarGrid>::toText(const data::SharedScalarGrid& grid) {
  if (!grid) return "no data";
  return "ScalarGrid: " + GridSummary(*grid);
}

template <>
std::string DataValueText<data::LineSet>::toText(const data::SharedLineSet& lines) {
  if (!lines) return "no data";
  return Format("LineSet: %zu segments", lines->segments.size()) + ArraysSummary(lines->arrays);
}

template <>
std::string DataValueText<data::SliceImage>::toText(const data::SharedSliceImage& image) {
  if (!image) return "no data";
  // A slice is described by its axis followed by the summary of its 2D plane grid.
  return std::string("SliceImage: ") + AxisName(image->axis) + " plane, " + GridSummary(image->plane);
}

template <>
std::string DataValueText<data::Colormap>::toText(const data::SharedColormap& map) {
  if (!map) return "no data";
  return Format("Colormap: %zu stops", map->stops.size());
}

}  // namespace Qorn
