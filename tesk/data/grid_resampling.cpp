/*
 * Turns rectilinear or curvilinear grids into uniform ones by resampling every field onto a
 * regular lattice. LatticeOver picks the lattice from the source bounds and its finest spacing,
 * capped per axis and in total. FieldWriter takes, for each lattice sample, a source cell and a
 * position inside it, and blends the active scalar and every point array trilinearly. Rectilinear
 * sources locate each lattice coordinate by binary search per axis. Curvilinear sources walk every
 * cell and invert its trilinear map by Newton's method for the lattice samples inside the cell's
 * bounds.
 */
#include "tesk/data/grid_resampling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace Qorn::data {

namespace {

// The lattice holds at most 2^28 samples in total and at most 4 times the source's sample count
// per axis.
constexpr std::size_t kMostSamples = std::size_t{1} << 28;
constexpr int kMostRefinement = 4;

// A point inside the source grid: the cell's first corner and where in the
// cell it lies (0..1 along each axis).
struct CellPoint {
  int i = 0, j = 0, k = 0;
  float r = 0.0f, s = 0.0f, t = 0.0f;
};

// The source's fields and the resampled grid's, written one sample at a time.
class FieldWriter {
 public:
  // The target's dimensions must already be set, since sampleCount() sizes every output. outputs_
  // follows the order of the source's point arrays, so index a in write() pairs each output with
  // its source array.
  FieldWriter(const ScalarGrid& source, ScalarGrid& target) : source_(source), target_(target) {
    const std::size_t count = target.sampleCount();
    if (!source.samples.empty()) target.samples = Emptied(SampleArray(source.samples.type(), count));
    for (const SharedDataArray& array : source.arrays.points)
      outputs_.push_back({array->name, array->components,
                          Emptied(SampleArray(array->values.type(), count * array->components))});
  }

  void write(std::size_t out, const CellPoint& at) {
    // The active scalar is blended as a one-component array.
    if (!source_.samples.empty()) Blend(source_.samples, 1, 0, at, target_.samples, out);
    for (std::size_t a = 0; a < outputs_.size(); ++a) {
      const DataArray& array = *source_.arrays.points[a];
      for (int c = 0; c < array.components; ++c)
        Blend(array.values, array.components, c, at, outputs_[a].values, out * array.components + c);
    }
  }

  void finish() {
    // This must run once, after every write, to move the outputs into the target's point arrays.
    for (DataArray& array : outputs_) target_.arrays.points.push_back(std::make_shared<const DataArray>(std::move(array)));
  }

 private:
  // Floating fields start as NaN, so lattice samples no cell covers read as "no value".
  static SampleArray Emptied(SampleArray samples) {
    WithSamples(samples, []<class T>(std::span<T> values) {
      // Integer types have no NaN, so their samples are left as the SampleArray constructor made
      // them.
      if constexpr (std::is_floating_point_v<T>) std::fill(values.begin(), values.end(), std::numeric_limits<T>::quiet_NaN());
    });
    return samples;
  }

  void Blend(const SampleArray& from, int width, int component, const CellPoint& at, SampleArray& to,
             std::size_t index) const {
    double sum = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
      const int di = corner & 1, dj = (corner >> 1) & 1, dk = (corner >> 2) & 1;
      // Indices are clamped so that a source only one sample thick on an axis reuses the same
      // corner.
      const int i = std::min(at.i + di, source_.nx - 1), j = std::min(at.j + dj, source_.ny - 1),
                k = std::min(at.k + dk, source_.nz - 1);
      // For example, r = 0.25 with s = t = 0 gives corner 0 a weight of 0.75 and corner 1 a weight
      // of 0.25, and every other corner gets 0.
      const double weight = (di ? at.r : 1.0f - at.r) * (dj ? at.s : 1.0f - at.s) * (dk ? at.t : 1.0f - at.t);
      // Skipping zero weights keeps a NaN in an unused corner out of the sum, since 0 times NaN is
      // NaN.
      if (weight == 0.0) continue;
      sum += weight * from.value(source_.index(i, j, k) * width + component);
    }
    WithSamples(to, [&]<class T>(std::span<T> values) {
      if constexpr (std::is_floating_point_v<T>) values[index] = static_cast<T>(sum);
      else values[index] = static_cast<T>(std::lround(sum));
    });
  }

  const ScalarGrid& source_;
  ScalarGrid& target_;
  std::vector<DataArray> outputs_;
};

// The lattice over [low, high] per axis at the finest spacing found, within the limits.
ScalarGrid LatticeOver(Vec3 low, Vec3 high, Vec3 finest, const ScalarGrid& source) {
  int counts[3];
  for (int axis = 0; axis < 3; ++axis) {
    const float extent = high[axis] - low[axis];
    const int most = std::max(1, source.count(axis) * kMostRefinement);
    // For example, an extent of 10 with finest spacing 0.5 gives floor(20 + 0.001) + 1 = 21
    // samples. The 1e-3 keeps a quotient just below a whole number from losing a sample.
    const double wanted = finest[axis] > 0.0f ? std::floor(extent / finest[axis] + 1e-3) + 1.0 : 1.0;
    // A source axis with fewer than 2 samples stays one sample thick. Any other axis gets from 2
    // up to `most` samples.
    counts[axis] = source.count(axis) < 2 ? 1 : static_cast<int>(std::clamp(wanted, 2.0, double(most)));
  }
  const double total = double(counts[0]) * counts[1] * counts[2];
  if (total > kMostSamples) {
    // The cube root shrinks all three axes by the same factor. A total 8 times the cap gives a
    // factor of 0.5 on each axis.
    const double shrink = std::cbrt(kMostSamples / total);
    for (int& count : counts) count = std::max(1, static_cast<int>(count * shrink));
  }
  ScalarGrid lattice;
  lattice.nx = counts[0];
  lattice.ny = counts[1];
  lattice.nz = counts[2];
  lattice.origin = low;
  for (int axis = 0; axis < 3; ++axis)
    lattice.spacing[axis] = counts[axis] > 1 ? (high[axis] - low[axis]) / (counts[axis] - 1) : 1.0f;
  lattice.scalarName = source.scalarName;
  return lattice;
}

// Where coordinate x lies among ascending coordinates: the interval's first index and the fraction.
void Locate(const std::vector<float>& coordinates, float x, int& index, float& fraction) {
  // upper_bound finds the first coordinate above x, and the interval begins one before it. With
  // coordinates {0, 1, 3} and x = 2, index is 1 and fraction is 0.5.
  const auto above = std::upper_bound(coordinates.begin(), coordinates.end(), x);
  index = std::clamp(static_cast<int>(above - coordinates.begin()) - 1, 0, static_cast<int>(coordinates.size()) - 1);
  // An x at or beyond the last coordinate maps to the last interval with fraction 1. A single
  // coordinate gives index 0 and fraction 0.
  if (index + 1 >= static_cast<int>(coordinates.size())) {
    index = std::max(0, static_cast<int>(coordinates.size()) - 2);
    fraction = coordinates.size() > 1 ? 1.0f : 0.0f;
    return;
  }
  // The clamp turns an x below the first coordinate into fraction 0.
  fraction = std::clamp((x - coordinates[index]) / (coordinates[index + 1] - coordinates[index]), 0.0f, 1.0f);
}

ScalarGrid ResampleRectilinear(const ScalarGrid& source) {
  Vec3 low, high, finest;
  for (int axis = 0; axis < 3; ++axis) {
    const std::vector<float>& coordinates = source.axes[axis];
    low[axis] = coordinates.front();
    high[axis] = coordinates.back();
    float step = std::numeric_limits<float>::infinity();
    // This finds the smallest gap between neighbouring coordinates. An axis with one coordinate
    // keeps infinity, and the next line turns that into 1.
    for (std::size_t i = 1; i < coordinates.size(); ++i) step = std::min(step, coordinates[i] - coordinates[i - 1]);
    finest[axis] = std::isfinite(step) ? step : 1.0f;
  }
  ScalarGrid lattice = LatticeOver(low, high, finest, source);
  FieldWriter writer(source, lattice);
  for (int k = 0; k < lattice.nz; ++k)
    for (int j = 0; j < lattice.ny; ++j)
      for (int i = 0; i < lattice.nx; ++i) {
        const Vec3 at = lattice.positionOf(i, j, k);
        CellPoint point;
        Locate(source.axes[0], at.x, point.i, point.r);
        Locate(source.axes[1], at.y, point.j, point.s);
        Locate(source.axes[2], at.z, point.k, point.t);
        writer.write(lattice.index(i, j, k), point);
      }
  writer.finish();
  return lattice;
}

// The trilinear map of one cell and its inverse by Newton's method.
class CellMap {
 public:
  CellMap(const ScalarGrid& grid, int i, int j, int k) {
    for (int corner = 0; corner < 8; ++corner) {
      const int di = corner & 1, dj = (corner >> 1) & 1, dk = (corner >> 2) & 1;
      corners_[corner] = grid.positionOf(std::min(i + di, grid.nx - 1), std::min(j + dj, grid.ny - 1),
                                         std::min(k + dk, grid.nz - 1));
    }
  }
  Vec3 lowCorner() const { return Fold([](float a, float b) { return std::min(a, b); }); }
  Vec3 highCorner() const { return Fold([](float a, float b) { return std::max(a, b); }); }

  // The cell coordinates of x, or false when x is outside the cell.
  bool invert(Vec3 x, Vec3 flat, Vec3& rst) const {
    // Newton's method starts at the cell centre.
    rst = {0.5f, 0.5f, 0.5f};
    for (int iteration = 0; iteration < 12; ++iteration) {
      Vec3 columns[3];
      const Vec3 residual = at(rst, flat, columns) - x;
      Vec3 step;
      // A singular Jacobian gives up, so this cell writes no sample for x.
      if (!Solve(columns, residual, step)) return false;
      rst -= step;
      if (Length(step) < 1e-6f) break;
    }
    constexpr float kSlack = 1e-4f;
    for (int axis = 0; axis < 3; ++axis) {
      // On a flat axis the clamped corners coincide, so its coordinate is pinned to 0.
      if (flat[axis] != 0.0f) rst[axis] = 0.0f;
      // The slack accepts points on shared faces despite rounding, and those points are then
      // clamped into 0..1. A NaN fails both comparisons and is rejected.
      if (!(rst[axis] >= -kSlack && rst[axis] <= 1.0f + kSlack)) return false;
      rst[axis] = std::clamp(rst[axis], 0.0f, 1.0f);
    }
    // The final position check rejects results from iterations that stopped without converging.
    // The tolerance scales with the cell's diagonal: a diagonal of 10 allows 0.011.
    return Length(at(rst, flat, nullptr) - x) < 1e-3f * (1.0f + Length(highCorner() - lowCorner()));
  }

 private:
  template <class Pick>
  Vec3 Fold(Pick pick) const {
    Vec3 result = corners_[0];
    for (const Vec3& corner : corners_)
      for (int axis = 0; axis < 3; ++axis) result[axis] = pick(result[axis], corner[axis]);
    return result;
  }

  // The position at rst and, when wanted, the derivatives along r, s and t.
  // A flat axis (a grid one sample thick) contributes a unit column, so the
  // system stays solvable.
  Vec3 at(Vec3 rst, Vec3 flat, Vec3* columns) const {
    Vec3 position;
    if (columns) columns[0] = columns[1] = columns[2] = Vec3{};
    for (int corner = 0; corner < 8; ++corner) {
      const float w[3] = {(corner & 1) ? rst.x : 1.0f - rst.x, (corner & 2) ? rst.y : 1.0f - rst.y,
                          (corner & 4) ? rst.z : 1.0f - rst.z};
      // Each sign is the derivative of that axis's weight, 1 or -1, so the columns form the
      // Jacobian of the trilinear map.
      const float sign[3] = {(corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f};
      position += corners_[corner] * (w[0] * w[1] * w[2]);
      if (!columns) continue;
      columns[0] += corners_[corner] * (sign[0] * w[1] * w[2]);
      columns[1] += corners_[corner] * (w[0] * sign[1] * w[2]);
      columns[2] += corners_[corner] * (w[0] * w[1] * sign[2]);
    }
    if (columns)
      for (int axis = 0; axis < 3; ++axis)
        if (flat[axis] != 0.0f) columns[axis] = FlatColumn(columns, axis);
    return position;
  }

  // The normal of the other two columns is used when it has near-unit length after normalising.
  // Otherwise the unit vector of the axis is used.
  static Vec3 FlatColumn(const Vec3* columns, int axis) {
    const Vec3 normal = Normalize(Cross(columns[(axis + 1) % 3], columns[(axis + 2) % 3]));
    return Length(normal) > 0.5f ? normal : Vec3{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
  }

  // Cramer's rule. The negated comparison also rejects a NaN determinant.
  static bool Solve(const Vec3* columns, Vec3 b, Vec3& x) {
    const float determinant = Dot(columns[0], Cross(columns[1], columns[2]));
    if (!(std::fabs(determinant) > 1e-20f)) return false;
    x = {Dot(b, Cross(columns[1], columns[2])) / determinant, Dot(columns[0], Cross(b, columns[2])) / determinant,
         Dot(columns[0], Cross(columns[1], b)) / determinant};
    return true;
  }

  Vec3 corners_[8];
};

ScalarGrid ResampleCurvilinear(const ScalarGrid& source) {
  Vec3 low = source.points.front(), high = low;
  for (const Vec3& point : source.points)
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], point[axis]);
      high[axis] = std::max(high[axis], point[axis]);
    }
  // The finest spacing: the shortest cell edge along each axis's direction.
  Vec3 finest{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::infinity()};
  // For every world axis, the shortest nonzero component of any cell edge, along any grid
  // direction, is kept.
  for (int k = 0; k < source.nz; ++k)
    for (int j = 0; j < source.ny; ++j)
      for (int i = 0; i < source.nx; ++i) {
        const int index[3] = {i, j, k};
        for (int axis = 0; axis < 3; ++axis) {
          if (index[axis] + 1 >= source.count(axis)) continue;
          int next[3] = {i, j, k};
          ++next[axis];
          const Vec3 edge = source.positionOf(next[0], next[1], next[2]) - source.positionOf(i, j, k);
          for (int d = 0; d < 3; ++d)
            if (std::fabs(edge[d]) > 0.0f) finest[d] = std::min(finest[d], std::fabs(edge[d]));
        }
      }
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(finest[axis])) finest[axis] = high[axis] - low[axis] > 0.0f ? high[axis] - low[axis] : 1.0f;
  ScalarGrid lattice = LatticeOver(low, high, finest, source);
  FieldWriter writer(source, lattice);
  // Marks each source axis that has a single sample.
  const Vec3 flat{source.nx < 2 ? 1.0f : 0.0f, source.ny < 2 ? 1.0f : 0.0f, source.nz < 2 ? 1.0f : 0.0f};
  // The 1e-4 slack keeps lattice samples on a cell's bound. With origin 0, step 0.5 and cell
  // bounds 0.9999 to 1.5, first gives ceil(1.9998 - 0.0001) = 2 and last gives floor(3 + 0.0001) =
  // 3.
  const auto first = [](float value, float origin, float step) {
    return step > 0.0f ? static_cast<int>(std::ceil((value - origin) / step - 1e-4f)) : 0;
  };
  const auto last = [](float value, float origin, float step) {
    return step > 0.0f ? static_cast<int>(std::floor((value - origin) / step + 1e-4f)) : 0;
  };
  // Using max(1, n - 1) still visits one cell along a flat axis.
  for (int k = 0; k < std::max(1, source.nz - 1); ++k)
    for (int j = 0; j < std::max(1, source.ny - 1); ++j)
      for (int i = 0; i < std::max(1, source.nx - 1); ++i) {
        const CellMap cell(source, i, j, k);
        const Vec3 cellLow = cell.lowCorner(), cellHigh = cell.highCorner();
        int from[3], to[3];
        for (int axis = 0; axis < 3; ++axis) {
          from[axis] = std::max(0, first(cellLow[axis], lattice.origin[axis], lattice.spacing[axis]));
          to[axis] = std::min(lattice.count(axis) - 1, last(cellHigh[axis], lattice.origin[axis], lattice.spacing[axis]));
        }
        for (int z = from[2]; z <= to[2]; ++z)
          for (int y = from[1]; y <= to[1]; ++y)
            for (int x = from[0]; x <= to[0]; ++x) {
              Vec3 rst;
              // A sample inside two cells' bounds is written by each cell that inverts it, and the
              // last write wins. Samples no cell covers keep their initial values.
              if (!cell.invert(lattice.positionOf(x, y, z), flat, rst)) continue;
              writer.write(lattice.index(x, y, z), {i, j, k, rst.x, rst.y, rst.z});
            }
      }
  writer.finish();
  return lattice;
}

}  // namespace

std::shared_ptr<const ScalarGrid> UniformGridOf(const std::shared_ptr<const ScalarGrid>& grid) {
  // A null, already uniform or ill-formed grid is returned as the same pointer.
  if (!grid || grid->isUniform() || !IsWellFormed(*grid)) return grid;
  return std::make_shared<const ScalarGrid>(grid->isRectilinear() ? ResampleRectilinear(*grid)
                                                                  : ResampleCurvilinear(*grid));
}

}  // namespace Qorn::data
