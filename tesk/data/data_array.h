#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tesk/data/sample_array.h"

namespace Qorn::data {

// One named field of a dataset: a tuple of `components` samples per point
// (or cell), interleaved (tuple t's component c is values[t * components + c]),
// in the number type its file gave it. 1 component is a scalar, 3 a vector,
// 9 a tensor.
struct DataArray {
  std::string name;
  int components = 1;
  SampleArray values;

  std::size_t tuples() const { return components > 0 ? values.size() / components : 0; }
  // One component of one tuple as a float: for single reads, never for a pass.
  float value(std::size_t tuple, int component = 0) const { return values.value(tuple * components + component); }
  // The length of tuple t's vector (its one value's magnitude for a scalar).
  float magnitude(std::size_t tuple) const;
};

// Arrays are shared between datasets: a filter that keeps a field as it is
// passes the same array on instead of copying its samples.
using SharedDataArray = std::shared_ptr<const DataArray>;

// A dataset's named arrays: one tuple per point (or vertex) in `points`, one
// per cell (triangle, segment, grid cell) in `cells`. Names are unique
// within each list.
struct DataArrays {
  std::vector<SharedDataArray> points;
  std::vector<SharedDataArray> cells;

  bool empty() const { return points.empty() && cells.empty(); }
  const DataArray* findPoint(const std::string& name) const;
  const DataArray* findCell(const std::string& name) const;
};

// A name for an array that none in `taken` has: name itself, else "name 2",
// "name 3", ...; an empty name counts as "Array".
std::string UniqueArrayName(const std::string& name, const std::vector<SharedDataArray>& taken);

// True when every array of the list has `tuples` tuples and a positive
// component count that divides its sample count.
bool ArraysFit(const std::vector<SharedDataArray>& arrays, std::size_t tuples);

// The arrays of `from` at the tuples `source` names, in that order
// (source[i] is the old tuple of new tuple i).
std::vector<SharedDataArray> PickTuples(const std::vector<SharedDataArray>& from,
                                        const std::vector<std::size_t>& source);

// Tuples blended from two: new tuple i is (1 - t) * a + t * b of the old
// tuples edges[i] = {a, b, t}. Integer arrays are rounded; the result keeps
// each array's type.
struct TupleBlend {
  std::size_t a = 0;
  std::size_t b = 0;
  float t = 0.0f;
};
std::vector<SharedDataArray> BlendTuples(const std::vector<SharedDataArray>& from, const std::vector<TupleBlend>& blends);

}  // namespace Qorn::data
