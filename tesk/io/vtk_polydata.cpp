// POLYDATA: points with vertices, lines, polygons and triangle strips. It
// becomes a mesh when it has polygons or strips (triangulated), else lines
// when it has lines (each polyline as segments), else a point cloud.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tesk/data/line_set.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/internal/vtk_attributes.h"
#include "tesk/io/internal/vtk_cells.h"
#include "tesk/io/internal/vtk_datasets.h"
#include "tesk/io/internal/vtk_values.h"

namespace Qorn::io::internal {
namespace {

using Result = ParseResult<VtkData>;

// The cell lists in the order CELL_DATA numbers their cells.
struct PolyCells {
  VtkCellList vertices, lines, polygons, strips;

  std::uint64_t count() const { return vertices.count() + lines.count() + polygons.count() + strips.count(); }
  VtkCellList* named(const std::string& keyword) {
    if (keyword == "VERTICES") return &vertices;
    if (keyword == "LINES") return &lines;
    if (keyword == "POLYGONS") return &polygons;
    if (keyword == "TRIANGLE_STRIPS") return &strips;
    return nullptr;
  }
};

// Polygons as fans, strips with every other triangle turned so all face
// one way; source says, per triangle, the cell it came from.
void Triangulate(const PolyCells& cells, data::TriangleMesh& mesh, std::vector<std::size_t>& source) {
  auto corner = [](const VtkCellList& list, std::size_t cell, std::size_t i) {
    return static_cast<std::uint32_t>(list.point(cell, i));
  };
  std::size_t first = cells.vertices.count() + cells.lines.count();
  for (std::size_t cell = 0; cell < cells.polygons.count(); ++cell)
    for (std::size_t i = 1; i + 1 < cells.polygons.size(cell); ++i) {
      mesh.triangles.push_back(
          {corner(cells.polygons, cell, 0), corner(cells.polygons, cell, i), corner(cells.polygons, cell, i + 1)});
      source.push_back(first + cell);
    }
  first += cells.polygons.count();
  for (std::size_t cell = 0; cell < cells.strips.count(); ++cell)
    for (std::size_t i = 0; i + 2 < cells.strips.size(cell); ++i) {
      const std::uint32_t a = corner(cells.strips, cell, i), b = corner(cells.strips, cell, i + 1),
                          c = corner(cells.strips, cell, i + 2);
      mesh.triangles.push_back(i % 2 ? data::TriangleMesh::Triangle{b, a, c} : data::TriangleMesh::Triangle{a, b, c});
      source.push_back(first + cell);
    }
}

Result MakeMesh(std::vector<data::Vec3>& points, const PolyCells& cells, VtkFields& fields) {
  data::TriangleMesh mesh;
  std::vector<std::size_t> source;
  Triangulate(cells, mesh, source);
  if (mesh.triangles.empty()) return Result::Failure("vtk: the polygons have fewer than three corners");
  mesh.vertices = std::move(points);
  const auto active = ActivePointArray(fields);
  mesh.arrays.points = ShareVtkArrays(fields.points);
  if (active) mesh.scalarName = mesh.arrays.points[*active]->name;
  mesh.arrays.cells = data::PickTuples(ShareVtkArrays(fields.cells), source);
  return Result{VtkData(std::move(mesh)), {}};
}

// Each polyline as its segments; point arrays give each segment the tuples
// of its two ends, cell arrays the tuple of its polyline.
Result MakeLines(const std::vector<data::Vec3>& points, const PolyCells& cells, VtkFields& fields) {
  data::LineSet set;
  std::vector<std::size_t> ends, source;
  const VtkCellList& lines = cells.lines;
  for (std::size_t cell = 0; cell < lines.count(); ++cell)
    for (std::size_t i = 0; i + 1 < lines.size(cell); ++i) {
      const std::uint64_t from = lines.point(cell, i), to = lines.point(cell, i + 1);
      set.segments.push_back({points[from], points[to]});
      ends.insert(ends.end(), {static_cast<std::size_t>(from), static_cast<std::size_t>(to)});
      source.push_back(cells.vertices.count() + cell);
    }
  if (set.segments.empty()) return Result::Failure("vtk: the lines have fewer than two points");
  set.arrays.points = data::PickTuples(ShareVtkArrays(fields.points), ends);
  set.arrays.cells = data::PickTuples(ShareVtkArrays(fields.cells), source);
  return Result{VtkData(std::move(set)), {}};
}

// The active point array becomes the points' scalars; vertex cells carry nothing of their own.
Result MakePointCloud(std::vector<data::Vec3>& points, VtkFields& fields) {
  data::PointCloud cloud;
  cloud.points = std::move(points);
  if (const auto active = ActivePointArray(fields)) {
    const data::DataArray& scalars = fields.points[*active];
    cloud.scalars.resize(scalars.values.size());
    for (std::size_t i = 0; i < cloud.scalars.size(); ++i) cloud.scalars[i] = scalars.values.value(i);
    cloud.scalarName = scalars.name;
    fields.points.erase(fields.points.begin() + static_cast<std::ptrdiff_t>(*active));
  }
  cloud.arrays.points = ShareVtkArrays(fields.points);
  return Result{VtkData(std::move(cloud)), {}};
}

}  // namespace

ParseResult<VtkData> ReadVtkPolyData(VtkCursor& cursor) {
  std::vector<data::Vec3> points;
  PolyCells cells;
  VtkFields fields;
  bool sawSections = false;
  for (std::string keyword = cursor.word(); !keyword.empty();) {
    if (keyword == "POINT_DATA" || keyword == "CELL_DATA") {
      if (auto error = ReadVtkSections(cursor, keyword, fields)) return Result::Failure(*error);
      sawSections = true;
      continue;
    }
    if (keyword == "POINTS") {
      if (auto error = ReadVtkPoints(cursor, points)) return Result::Failure(*error);
    } else if (VtkCellList* list = cells.named(keyword)) {
      if (auto error = ReadVtkCells(cursor, points.size(), keyword, *list)) return Result::Failure(*error);
    } else if (keyword == "FIELD") {
      if (auto error = SkipVtkField(cursor)) return Result::Failure(*error);
    } else if (keyword == "METADATA") {
      SkipVtkMetadata(cursor);
    } else if (sawSections) {
      break;  // what follows the attributes is not read
    } else {
      return Result::Failure("vtk: unexpected " + Quoted(keyword) + " in POLYDATA");
    }
    keyword = cursor.word();
  }
  if (points.empty()) return Result::Failure("vtk: the POLYDATA dataset has no points");
  if (auto error = CheckVtkFieldCounts(fields, points.size(), cells.count(), "POLYDATA"))
    return Result::Failure(*error);
  if (cells.polygons.count() > 0 || cells.strips.count() > 0) return MakeMesh(points, cells, fields);
  if (cells.lines.count() > 0) return MakeLines(points, cells, fields);
  return MakePointCloud(points, fields);
}

}  // namespace Qorn::io::internal
