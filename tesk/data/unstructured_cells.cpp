#include "tesk/data/unstructured_cells.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "tesk/core/thread_pool.h"

namespace Qorn::data {
namespace {

// A face as the corners of one cell name it, counter-clockwise seen from
// outside the cell: three or four corner positions within the cell.
struct FaceCorners {
  int count;
  std::array<int, 4> corner;
};

// The faces of the volume cells, in the order and orientation the field's
// cell definitions give them: each is outward by the right-hand rule for a
// cell whose corners are numbered as those definitions number them.
constexpr FaceCorners kTetraFaces[] = {{3, {0, 1, 3}}, {3, {1, 2, 3}}, {3, {2, 0, 3}}, {3, {0, 2, 1}}};
constexpr FaceCorners kHexahedronFaces[] = {{4, {0, 4, 7, 3}}, {4, {1, 2, 6, 5}}, {4, {0, 1, 5, 4}},
                                            {4, {3, 7, 6, 2}}, {4, {0, 3, 2, 1}}, {4, {4, 5, 6, 7}}};
// A voxel numbers its corners x fastest, then y, then z: the hexahedron's
// faces with its corners 2 and 3, 6 and 7 swapped.
constexpr FaceCorners kVoxelFaces[] = {{4, {0, 4, 6, 2}}, {4, {1, 3, 7, 5}}, {4, {0, 1, 5, 4}},
                                       {4, {2, 6, 7, 3}}, {4, {0, 2, 3, 1}}, {4, {4, 5, 7, 6}}};
constexpr FaceCorners kWedgeFaces[] = {
    {3, {0, 1, 2}}, {3, {3, 5, 4}}, {4, {0, 3, 4, 1}}, {4, {1, 4, 5, 2}}, {4, {2, 5, 3, 0}}};
constexpr FaceCorners kPyramidFaces[] = {
    {4, {0, 3, 2, 1}}, {3, {0, 1, 4}}, {3, {1, 2, 4}}, {3, {2, 3, 4}}, {3, {3, 0, 4}}};

std::span<const FaceCorners> FacesOf(CellType type) {
  switch (type) {
    case CellType::kTetra: return kTetraFaces;
    case CellType::kHexahedron: return kHexahedronFaces;
    case CellType::kVoxel: return kVoxelFaces;
    case CellType::kWedge: return kWedgeFaces;
    case CellType::kPyramid: return kPyramidFaces;
    default: return {};
  }
}

bool IsKnown(CellType type) {
  return static_cast<int>(type) >= static_cast<int>(CellType::kVertex) &&
         static_cast<int>(type) <= static_cast<int>(CellType::kPyramid);
}

// How many points a cell of the type has: exactly `least` when fixed, else at least `least`.
struct PointCount {
  std::size_t least;
  bool fixed;
};
PointCount PointCountOf(CellType type) {
  switch (type) {
    case CellType::kVertex: return {1, true};
    case CellType::kPolyVertex: return {1, false};
    case CellType::kLine: return {2, true};
    case CellType::kPolyLine: return {2, false};
    case CellType::kTriangle: return {3, true};
    case CellType::kTriangleStrip: return {3, false};
    case CellType::kPolygon: return {3, false};
    case CellType::kPixel: return {4, true};
    case CellType::kQuad: return {4, true};
    case CellType::kTetra: return {4, true};
    case CellType::kVoxel: return {8, true};
    case CellType::kHexahedron: return {8, true};
    case CellType::kWedge: return {6, true};
    case CellType::kPyramid: return {5, true};
  }
  return {0, false};
}

// A face by its point ids, sorted, so that two cells naming the same face
// in any order or orientation give the same key.
using FaceKey = std::array<std::uint32_t, 4>;

FaceKey KeyOf(std::span<const std::uint32_t> cell, const FaceCorners& face) {
  FaceKey key;
  key.fill(std::numeric_limits<std::uint32_t>::max());  // a triangle's unused place sorts last
  for (int i = 0; i < face.count; ++i) key[i] = cell[face.corner[i]];
  // Four places sort in five compare-and-swaps; this runs once or twice for every face of the mesh.
  const auto order = [&key](int a, int b) {
    if (key[b] < key[a]) std::swap(key[a], key[b]);
  };
  order(0, 1);
  order(2, 3);
  order(0, 2);
  order(1, 3);
  order(1, 2);
  return key;
}

// Compared place by place: faster than comparing the keys' bytes, for keys
// that mostly differ in their first place.
bool SameFace(const FaceKey& a, const FaceKey& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

std::uint32_t SmallestPoint(std::span<const std::uint32_t> cell, const FaceCorners& face) {
  std::uint32_t smallest = cell[face.corner[0]];
  for (int i = 1; i < face.count; ++i) smallest = std::min(smallest, cell[face.corner[i]]);
  return smallest;
}

// Builds the surface: compacts the vertices to the points the triangles use
// and remembers, per triangle, the cell it came from.
class SurfaceBuilder {
 public:
  SurfaceBuilder(const UnstructuredCells& cells, TriangleMesh& surface)
      : cells_(cells), surface_(surface), vertexOf_(cells.points.size(), kUnused) {}

  void addTriangle(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::size_t cell) {
    surface_.triangles.push_back({vertex(a), vertex(b), vertex(c)});
    triangleCells_.push_back(cell);
  }
  // A convex polygon, fanned from its first corner.
  void addPolygon(std::span<const std::uint32_t> corners, std::size_t cell) {
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) addTriangle(corners[0], corners[i], corners[i + 1], cell);
  }
  void finish() {
    surface_.arrays.points = PickTuples(cells_.arrays.points, pointOfVertex_);
    surface_.arrays.cells = PickTuples(cells_.arrays.cells, triangleCells_);
  }

 private:
  static constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();

  std::uint32_t vertex(std::uint64_t point) {
    std::uint32_t& index = vertexOf_[point];
    if (index == kUnused) {
      index = static_cast<std::uint32_t>(surface_.vertices.size());
      surface_.vertices.push_back(cells_.points[point]);
      pointOfVertex_.push_back(point);
    }
    return index;
  }

  const UnstructuredCells& cells_;
  TriangleMesh& surface_;
  std::vector<std::uint32_t> vertexOf_;
  std::vector<std::size_t> pointOfVertex_;
  std::vector<std::size_t> triangleCells_;
};

// Checks every cell's offsets, type, point count and point ids.
bool CheckCells(const UnstructuredCells& cells, std::string& error) {
  const std::size_t count = cells.cellCount();
  if (cells.offsets.size() != count + 1 || cells.offsets.front() != 0) {
    error = "the cell offsets do not match the " + std::to_string(count) + " cells";
    return false;
  }
  if (!ArraysFit(cells.arrays.points, cells.points.size()) || !ArraysFit(cells.arrays.cells, count)) {
    error = "the point or cell arrays do not have a tuple per point or cell";
    return false;
  }
  if (cells.points.size() >= std::numeric_limits<std::uint32_t>::max()) {
    error = "the mesh has more points than a triangle mesh can index";
    return false;
  }
  for (std::size_t c = 0; c < count; ++c) {
    const std::uint64_t begin = cells.offsets[c], end = cells.offsets[c + 1];
    if (end < begin || end > cells.connectivity.size()) {
      error = "cell " + std::to_string(c) + " lies outside the connectivity list";
      return false;
    }
    if (!IsKnown(cells.types[c])) {
      error = "cell " + std::to_string(c) + " has the type " + std::to_string(static_cast<int>(cells.types[c])) +
              ", which is not read (linear cells, types 1 to 14)";
      return false;
    }
    const PointCount expected = PointCountOf(cells.types[c]);
    const std::uint64_t points = end - begin;
    if (expected.fixed ? points != expected.least : points < expected.least) {
      error = "cell " + std::to_string(c) + " of type " + std::to_string(static_cast<int>(cells.types[c])) + " has " +
              std::to_string(points) + " points instead of " + (expected.fixed ? "" : "at least ") +
              std::to_string(expected.least);
      return false;
    }
    for (std::uint64_t i = begin; i < end; ++i) {
      if (cells.connectivity[i] >= cells.points.size()) {
        error = "cell " + std::to_string(c) + " names point " + std::to_string(cells.connectivity[i]) +
                ", but the mesh has " + std::to_string(cells.points.size()) + " points";
        return false;
      }
    }
  }
  return true;
}

std::span<const std::uint32_t> PointsOf(const UnstructuredCells& cells, std::size_t cell) {
  return std::span(cells.connectivity).subspan(cells.offsets[cell], cells.offsets[cell + 1] - cells.offsets[cell]);
}

void AddSurfaceCell(SurfaceBuilder& builder, CellType type, std::span<const std::uint32_t> p, std::size_t cell) {
  switch (type) {
    case CellType::kTriangle:
    case CellType::kQuad:
    case CellType::kPolygon: builder.addPolygon(p, cell); break;
    case CellType::kPixel: builder.addPolygon(std::array{p[0], p[1], p[3], p[2]}, cell); break;
    case CellType::kTriangleStrip:
      // Every other triangle of a strip runs the other way round; swapping
      // its first two corners keeps the strip's orientation.
      for (std::size_t i = 0; i + 2 < p.size(); ++i) {
        if (i % 2 == 0) builder.addTriangle(p[i], p[i + 1], p[i + 2], cell);
        else builder.addTriangle(p[i + 1], p[i], p[i + 2], cell);
      }
      break;
    default: break;  // vertices and lines have no surface
  }
}

// Which faces of the volume cells another cell names too (1) and which lie
// on the boundary (0), by the cell's first face (firstFace) plus the face's
// number. Faces are put in buckets by their smallest point, so each is
// compared only with the few around that point; the buckets are compared on
// the pool's threads.
template <class Entry>
std::vector<std::uint8_t> SharedFacesOf(const UnstructuredCells& cells, const std::vector<std::uint64_t>& firstFace) {
  const std::size_t cellCount = cells.cellCount();
  std::vector<std::uint64_t> bucketStart(cells.points.size() + 1, 0);
  for (std::size_t c = 0; c < cellCount; ++c) {
    const auto points = PointsOf(cells, c);
    for (const FaceCorners& face : FacesOf(cells.types[c])) ++bucketStart[SmallestPoint(points, face) + 1];
  }
  for (std::size_t p = 1; p < bucketStart.size(); ++p) bucketStart[p] += bucketStart[p - 1];
  // Each entry is a cell and one of its faces: cell * 8 + face.
  std::vector<Entry> entries(bucketStart.back());
  {
    std::vector<std::uint64_t> next(bucketStart.begin(), bucketStart.end() - 1);
    for (std::size_t c = 0; c < cellCount; ++c) {
      const auto points = PointsOf(cells, c);
      const auto faces = FacesOf(cells.types[c]);
      for (std::size_t f = 0; f < faces.size(); ++f)
        entries[next[SmallestPoint(points, faces[f])]++] = static_cast<Entry>(c * 8 + f);
    }
  }
  std::vector<std::uint8_t> shared(firstFace.back(), 0);
  const std::size_t buckets = cells.points.size();
  const std::size_t parts = std::min<std::size_t>(buckets, 256);
  ThreadPool::Shared().run(parts, [&](std::size_t part) {
    const IndexRange range = PartOf(buckets, parts, part);
    std::vector<FaceKey> keys;
    for (std::size_t p = range.begin; p < range.end; ++p) {
      const std::span<const Entry> bucket(entries.data() + bucketStart[p], bucketStart[p + 1] - bucketStart[p]);
      if (bucket.size() < 2) continue;
      keys.clear();
      for (const Entry entry : bucket) keys.push_back(KeyOf(PointsOf(cells, entry / 8), FacesOf(cells.types[entry / 8])[entry % 8]));
      for (std::size_t i = 0; i < bucket.size(); ++i)
        for (std::size_t j = i + 1; j < bucket.size(); ++j) {
          if (!SameFace(keys[i], keys[j])) continue;
          shared[firstFace[bucket[i] / 8] + bucket[i] % 8] = 1;
          shared[firstFace[bucket[j] / 8] + bucket[j] % 8] = 1;
        }
    }
  });
  return shared;
}

// Meshes of fewer than 2^29 cells, all but the largest, bucket their faces in
// half the memory.
std::vector<std::uint8_t> SharedFaces(const UnstructuredCells& cells, const std::vector<std::uint64_t>& firstFace) {
  if (cells.cellCount() < (std::size_t{1} << 29)) return SharedFacesOf<std::uint32_t>(cells, firstFace);
  return SharedFacesOf<std::uint64_t>(cells, firstFace);
}

}  // namespace

bool BoundarySurfaceOf(const UnstructuredCells& cells, TriangleMesh& surface, std::string& error) {
  if (!CheckCells(cells, error)) return false;
  // A face two cells share lies inside the mesh; the boundary is the faces
  // named once.
  std::vector<std::uint64_t> firstFace(cells.cellCount() + 1, 0);
  for (std::size_t c = 0; c < cells.cellCount(); ++c) firstFace[c + 1] = firstFace[c] + FacesOf(cells.types[c]).size();
  const std::vector<std::uint8_t> shared = SharedFaces(cells, firstFace);
  TriangleMesh built;
  SurfaceBuilder builder(cells, built);
  for (std::size_t c = 0; c < cells.cellCount(); ++c) {
    const auto points = PointsOf(cells, c);
    const auto faces = FacesOf(cells.types[c]);
    if (faces.empty()) {
      AddSurfaceCell(builder, cells.types[c], points, c);
      continue;
    }
    for (std::size_t f = 0; f < faces.size(); ++f) {
      if (shared[firstFace[c] + f]) continue;
      const FaceCorners& face = faces[f];
      std::array<std::uint32_t, 4> corners;
      for (int i = 0; i < face.count; ++i) corners[i] = points[face.corner[i]];
      builder.addPolygon(std::span(corners.data(), face.count), c);
    }
  }
  builder.finish();
  surface = std::move(built);
  return true;
}

}  // namespace Qorn::data
