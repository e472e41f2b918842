#include "tesk/data/isosurface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tesk/core/huge_pages.h"
#include "tesk/core/work_monitor.h"
#include "tesk/data/internal/cube_cases.h"
#include "tesk/data/mesh_normals.h"

namespace Qorn::data {

namespace {

using internal::CubeCase;

// Rows of samples along x, numbered j + ny * k, are the unit of work: each
// row owns the grid edges that start at its samples (along x, y and z), the
// cells whose lowest corner it holds, and the output those produce. Counting
// first and placing the rows' outputs by prefix sums lets every row write
// its vertices and triangles straight into the final arrays, in any order,
// on any thread.
enum class RowKind : std::uint8_t { kAllOutside, kAllInside, kMixed };

struct RowCounts {
  std::uint32_t xVertices = 0;
  std::uint32_t yVertices = 0;
  std::uint32_t zVertices = 0;
  std::uint32_t triangles = 0;
};

// Bit b of a column's four corners (b = dy + 2 dz) becomes case bit 2 b, the
// cell corner at dx = 0 with the same dy and dz.
constexpr std::uint8_t kSpreadColumn[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                            0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};

template <typename T>
void SizeFresh(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  PreferHugePages(items.data(), count * sizeof(T));
  items.resize(count);
}

bool Cut(const CubeCase& cell, int edge) { return ((cell.cutEdges >> edge) & 1) != 0; }

// Compiled once per sample type. A sample is compared and interpolated as
// the float it converts to, so a volume gives the same surface in any type
// that holds its values.
template <class T>
class SurfaceExtractor {
 public:
  SurfaceExtractor(const ScalarGrid& grid, float isovalue, ThreadPool& pool)
      : grid_(grid),
        samples_(grid.samples.as<T>().data()),
        isovalue_(isovalue),
        pool_(pool),
        nx_(static_cast<std::size_t>(grid.nx)),
        rowCount_(static_cast<std::size_t>(grid.ny) * static_cast<std::size_t>(grid.nz)),
        inside_(std::make_unique_for_overwrite<std::uint8_t[]>(grid.samples.size())),
        kinds_(rowCount_),
        counts_(rowCount_),
        vertexBase_(rowCount_),
        triangleBase_(rowCount_),
        tracker_(3 * rowCount_, "computing the isosurface") {
    PreferHugePages(inside_.get(), grid.samples.size());
  }

  TriangleMesh run() {
    classifyAndCountSlices();
    if (!placeRows()) return {};
    forEachRow([this](std::size_t row) { generateRow(row); });
    if (anyFlatNormal_.load()) fillFlatNormals();
    if (!blends_.empty()) mesh_.arrays.points = BlendTuples(grid_.arrays.points, blends_);
    return std::move(mesh_);
  }

 private:
  // Classifying and counting share one pass over slabs of whole z slices:
  // each slice is counted while its flags are still in the core's cache, and
  // the threads meet once instead of twice. Counting a slice needs the next
  // one classified too. Inside a slab that one is the slab's own; a slab's
  // last slice is counted by whichever of it and the next slab is ready second.
  void classifyAndCountSlices() {
    const std::size_t nz = static_cast<std::size_t>(grid_.nz);
    const std::size_t slabs = std::min(nz, static_cast<std::size_t>(pool_.threadCount()) * 16);
    // Entry s: how many of slab s's last slice and slab s + 1's first slice are classified.
    std::vector<std::atomic<int>> joinsReady(slabs);
    pool_.run(slabs, [&](std::size_t slab) {
      const IndexRange slices = PartOf(nz, slabs, slab);
      for (std::size_t k = slices.begin; k < slices.end; ++k) {
        if (tracker_.stopped()) return;
        classifySlice(k);
        if (k > slices.begin) countSlice(k - 1);
        else if (slab > 0 && ReadySecond(joinsReady[slab - 1])) countSlice(k - 1);
      }
      if (slab + 1 == slabs) countSlice(slices.end - 1);  // the grid's last slice needs no next one
      else if (ReadySecond(joinsReady[slab])) countSlice(slices.end - 1);
    });
    // A stopped pass leaves slices undone; nothing after it may read them.
    tracker_.check();
  }

  // True for the second of a join's two sides; acquiring and releasing lets
  // that side read what the first one wrote.
  static bool ReadySecond(std::atomic<int>& join) { return join.fetch_add(1, std::memory_order_acq_rel) == 1; }

  void classifySlice(std::size_t k) {
    const std::size_t ny = static_cast<std::size_t>(grid_.ny);
    for (std::size_t row = k * ny; row < (k + 1) * ny; ++row) classifyRow(row);
    tracker_.advance(ny);
  }

  void countSlice(std::size_t k) {
    const std::size_t ny = static_cast<std::size_t>(grid_.ny);
    for (std::size_t row = k * ny; row < (k + 1) * ny; ++row) countRow(row);
    tracker_.advance(ny);
  }

  void forEachRow(const std::function<void(std::size_t)>& body) {
    // Enough parts to even out rows of unequal work; how the rows are split
    // never changes the result.
    const std::size_t parts = std::min(rowCount_, static_cast<std::size_t>(pool_.threadCount()) * 16);
    pool_.run(parts, [&](std::size_t part) {
      const IndexRange rows = PartOf(rowCount_, parts, part);
      for (std::size_t row = rows.begin; row < rows.end && !tracker_.stopped(); ++row) {
        body(row);
        tracker_.advance();
      }
    });
    // A stopped pass leaves rows undone; nothing after it may read them.
    tracker_.check();
  }

  void classifyRow(std::size_t row) {
    // Locals, not members: a store through a byte pointer may change any
    // member, which would make the compiler reload them for every sample and
    // give up doing many samples at once.
    const std::size_t nx = nx_;
    const float isovalue = isovalue_;
    const T* samples = samples_ + row * nx;
    std::uint8_t* inside = &inside_[row * nx];
    std::uint32_t insideCount = 0;  // no wider than a row needs, so that more samples fit in one step
    for (std::size_t i = 0; i < nx; ++i) {
      inside[i] = static_cast<float>(samples[i]) > isovalue ? 1 : 0;
      insideCount += inside[i];
    }
    kinds_[row] = insideCount == 0 ? RowKind::kAllOutside
                                   : (insideCount == nx ? RowKind::kAllInside : RowKind::kMixed);
    std::uint32_t cuts = 0;
    if (kinds_[row] == RowKind::kMixed) {
      for (std::size_t i = 0; i + 1 < nx; ++i) cuts += inside[i] ^ inside[i + 1];
    }
    counts_[row].xVertices = cuts;
  }

  std::uint32_t differences(std::size_t a, std::size_t b) const {
    if (kinds_[a] != RowKind::kMixed && kinds_[b] != RowKind::kMixed)
      return kinds_[a] == kinds_[b] ? 0 : static_cast<std::uint32_t>(nx_);
    const std::uint8_t* first = &inside_[a * nx_];
    const std::uint8_t* second = &inside_[b * nx_];
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < nx_; ++i) count += first[i] ^ second[i];
    return count;
  }

  bool hasCellRow(std::size_t row) const {
    return row % grid_.ny + 1 < static_cast<std::size_t>(grid_.ny) &&
           row / grid_.ny + 1 < static_cast<std::size_t>(grid_.nz);
  }

  // The four rows holding the corners of the cells of `row`, by dy + 2 dz.
  std::array<std::size_t, 4> cornerRows(std::size_t row) const {
    const std::size_t ny = static_cast<std::size_t>(grid_.ny);
    return {row, row + 1, row + ny, row + ny + 1};
  }

  bool cellRowIsEmpty(std::size_t row) const {
    const std::array<std::size_t, 4> rows = cornerRows(row);
    const RowKind kind = kinds_[rows[0]];
    if (kind == RowKind::kMixed) return false;
    for (std::size_t r : rows)
      if (kinds_[r] != kind) return false;
    return true;
  }

  // Calls visit(i, case) for every cell of the row that the surface crosses.
  template <typename Visit>
  void forEachCrossedCell(std::size_t row, Visit visit) const {
    const std::array<std::size_t, 4> rows = cornerRows(row);
    const std::uint8_t* corner[4] = {&inside_[rows[0] * nx_], &inside_[rows[1] * nx_], &inside_[rows[2] * nx_],
                                     &inside_[rows[3] * nx_]};
    auto column = [&](std::size_t i) {
      return kSpreadColumn[corner[0][i] | (corner[1][i] << 1) | (corner[2][i] << 2) | (corner[3][i] << 3)];
    };
    unsigned left = column(0);
    for (std::size_t i = 0; i + 1 < nx_; ++i) {
      const unsigned right = column(i + 1);
      const unsigned cellCase = left | (right << 1);
      left = right;
      if (cellCase != 0 && cellCase != 0xff) visit(i, cellCase);
    }
  }

  void countRow(std::size_t row) {
    const std::size_t ny = static_cast<std::size_t>(grid_.ny);
    const std::size_t j = row % ny, k = row / ny;
    RowCounts& counts = counts_[row];
    if (j + 1 < ny) counts.yVertices = differences(row, row + 1);
    if (k + 1 < static_cast<std::size_t>(grid_.nz)) counts.zVertices = differences(row, row + ny);
    if (!hasCellRow(row) || cellRowIsEmpty(row)) return;
    const auto& cases = internal::CubeCases();
    std::uint32_t triangles = 0;
    forEachCrossedCell(row, [&](std::size_t, unsigned cellCase) { triangles += cases[cellCase].triangleCount; });
    counts.triangles = triangles;
  }

  bool placeRows() {
    std::uint64_t vertices = 0, triangles = 0;
    for (std::size_t row = 0; row < rowCount_; ++row) {
      vertexBase_[row] = static_cast<std::uint32_t>(vertices);
      triangleBase_[row] = triangles;
      const RowCounts& counts = counts_[row];
      vertices += std::uint64_t{counts.xVertices} + counts.yVertices + counts.zVertices;
      triangles += counts.triangles;
      if (vertices > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    if (triangles == 0) return false;
    SizeFresh(mesh_.vertices, vertices);
    SizeFresh(mesh_.normals, vertices);
    SizeFresh(mesh_.triangles, triangles);
    // The grid's other fields ride along, blended as the position is, so the
    // surface can be coloured by them.
    if (!grid_.arrays.points.empty()) SizeFresh(blends_, vertices);
    return true;
  }

  void generateRow(std::size_t row) {
    const std::size_t ny = static_cast<std::size_t>(grid_.ny);
    const int j = static_cast<int>(row % ny), k = static_cast<int>(row / ny);
    const RowCounts& counts = counts_[row];
    std::uint32_t id = vertexBase_[row];
    const std::uint8_t* inside = &inside_[row * nx_];
    if (counts.xVertices > 0) {
      for (std::size_t i = 0; i + 1 < nx_; ++i)
        if (inside[i] != inside[i + 1]) makeVertex(id++, static_cast<int>(i), j, k, 0);
    }
    if (counts.yVertices > 0) {
      const std::uint8_t* above = &inside_[(row + 1) * nx_];
      for (std::size_t i = 0; i < nx_; ++i)
        if (inside[i] != above[i]) makeVertex(id++, static_cast<int>(i), j, k, 1);
    }
    if (counts.zVertices > 0) {
      const std::uint8_t* behind = &inside_[(row + ny) * nx_];
      for (std::size_t i = 0; i < nx_; ++i)
        if (inside[i] != behind[i]) makeVertex(id++, static_cast<int>(i), j, k, 2);
    }
    if (counts.triangles > 0) makeTriangles(row);
  }

  // Walks the row's cells keeping, for each of the cells' twelve edge rows,
  // how many crossed edges lie before the current cell: that count picks the
  // shared vertex the edge's owning row made.
  void makeTriangles(std::size_t row) {
    const std::array<std::size_t, 4> rows = cornerRows(row);
    auto xBase = [&](std::size_t r) { return vertexBase_[r]; };
    auto yBase = [&](std::size_t r) { return vertexBase_[r] + counts_[r].xVertices; };
    auto zBase = [&](std::size_t r) { return yBase(r) + counts_[r].yVertices; };
    // x edges by dy + 2 dz, y edges by dz, z edges by dy.
    std::uint32_t xNext[4] = {xBase(rows[0]), xBase(rows[1]), xBase(rows[2]), xBase(rows[3])};
    std::uint32_t yNext[2] = {yBase(rows[0]), yBase(rows[2])};
    std::uint32_t zNext[2] = {zBase(rows[0]), zBase(rows[1])};
    TriangleMesh::Triangle* out = &mesh_.triangles[triangleBase_[row]];
    const auto& cases = internal::CubeCases();
    forEachCrossedCell(row, [&](std::size_t, unsigned cellCase) {
      const CubeCase& cell = cases[cellCase];
      std::uint32_t ids[12];
      for (int e = 0; e < 4; ++e) ids[e] = xNext[e];
      for (int d = 0; d < 2; ++d) {
        ids[4 + 2 * d] = yNext[d];
        ids[5 + 2 * d] = yNext[d] + (Cut(cell, 4 + 2 * d) ? 1 : 0);
        ids[8 + 2 * d] = zNext[d];
        ids[9 + 2 * d] = zNext[d] + (Cut(cell, 8 + 2 * d) ? 1 : 0);
      }
      for (int t = 0; t < cell.triangleCount; ++t) {
        const auto& edges = cell.triangles[t];
        *out++ = {ids[edges[0]], ids[edges[1]], ids[edges[2]]};
      }
      for (int e = 0; e < 4; ++e) xNext[e] += Cut(cell, e) ? 1 : 0;
      for (int d = 0; d < 2; ++d) {
        yNext[d] += Cut(cell, 4 + 2 * d) ? 1 : 0;
        zNext[d] += Cut(cell, 8 + 2 * d) ? 1 : 0;
      }
    });
  }

  void makeVertex(std::uint32_t id, int i, int j, int k, int axis) {
    int far[3] = {i, j, k};
    ++far[axis];
    const float low = sampleAt(i, j, k), high = sampleAt(far[0], far[1], far[2]);
    float t = (isovalue_ - low) / (high - low);
    // A NaN sample counts as outside; its edge is cut half way rather than at NaN.
    if (!(t >= 0.0f && t <= 1.0f)) t = std::isnan(t) ? 0.5f : (t < 0.0f ? 0.0f : 1.0f);
    Vec3 position = grid_.positionOf(i, j, k);
    position[axis] += t * grid_.spacing[axis];
    mesh_.vertices[id] = position;
    if (!blends_.empty()) blends_[id] = {grid_.index(i, j, k), grid_.index(far[0], far[1], far[2]), t};
    const Vec3 gradient = Lerp(gradientAt(i, j, k), gradientAt(far[0], far[1], far[2]), t);
    const Vec3 normal = Normalize(-gradient);
    mesh_.normals[id] = normal;
    if (!(Length(normal) > 0.5f)) anyFlatNormal_.store(true, std::memory_order_relaxed);
  }

  float sampleAt(int i, int j, int k) const { return static_cast<float>(samples_[grid_.index(i, j, k)]); }

  // Central differences, one-sided at the grid's border.
  Vec3 gradientAt(int i, int j, int k) const {
    const int index[3] = {i, j, k};
    Vec3 gradient;
    for (int axis = 0; axis < 3; ++axis) {
      int lower[3] = {i, j, k};
      int upper[3] = {i, j, k};
      lower[axis] = index[axis] > 0 ? index[axis] - 1 : index[axis];
      upper[axis] = index[axis] + 1 < grid_.count(axis) ? index[axis] + 1 : index[axis];
      const int steps = upper[axis] - lower[axis];
      if (steps == 0) continue;
      const float difference = sampleAt(upper[0], upper[1], upper[2]) - sampleAt(lower[0], lower[1], lower[2]);
      gradient[axis] = difference / (steps * grid_.spacing[axis]);
    }
    return gradient;
  }

  // Where the field is flat the gradient says nothing; the surface's own shape
  // gives the normal there instead.
  void fillFlatNormals() {
    TriangleMesh shape;
    shape.vertices = mesh_.vertices;
    shape.triangles = mesh_.triangles;
    ComputeVertexNormals(shape);
    for (std::size_t v = 0; v < mesh_.normals.size(); ++v) {
      if (!(Length(mesh_.normals[v]) > 0.5f)) mesh_.normals[v] = shape.normals[v];
    }
  }

  const ScalarGrid& grid_;
  const T* samples_;
  const float isovalue_;
  ThreadPool& pool_;
  const std::size_t nx_;
  const std::size_t rowCount_;
  std::unique_ptr<std::uint8_t[]> inside_;  // per sample: 1 above the isovalue
  std::vector<RowKind> kinds_;
  std::vector<RowCounts> counts_;
  std::vector<std::uint32_t> vertexBase_;
  std::vector<std::uint64_t> triangleBase_;
  std::atomic<bool> anyFlatNormal_{false};
  TriangleMesh mesh_;
  std::vector<TupleBlend> blends_;  // per vertex, when the grid has point arrays
  WorkTracker tracker_;
};

}  // namespace

TriangleMesh Isosurface(const ScalarGrid& grid, float isovalue, ThreadPool& pool) {
  if (!IsWellFormed(grid) || grid.nx < 2 || grid.ny < 2 || grid.nz < 2) return {};
  return WithSampleType(grid.type(),
                        [&]<class T>(T) { return SurfaceExtractor<T>(grid, isovalue, pool).run(); });
}

TriangleMesh Isosurface(const ScalarGrid& grid, float isovalue) {
  return Isosurface(grid, isovalue, ThreadPool::Shared());
}

}  // namespace Qorn::data
