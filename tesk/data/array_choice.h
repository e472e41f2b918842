#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tesk/data/data_array.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/scalar_grid.h"

namespace Qorn::data {

// The scalars a list of arrays offers to filters and colouring: a scalar
// array by its name; a vector or tensor array as "name (Magnitude)" and one
// entry per component: "name (X)", "(Y)", "(Z)" for 2 and 3 components,
// "(X)" .. "(W)" for 4, "(XX)" .. "(ZZ)" for 9, "(0)", "(1)", ... otherwise.
std::vector<std::string> ScalarChoices(const std::vector<SharedDataArray>& arrays);

// An entry of ScalarChoices: the array and its component (kMagnitude for a
// vector's length).
struct ScalarPick {
  static constexpr int kMagnitude = -1;
  const DataArray* array = nullptr;
  int component = 0;
};
std::optional<ScalarPick> FindScalarChoice(const std::vector<SharedDataArray>& arrays, const std::string& choice);

// The picked scalar's value at tuple t.
float ScalarAt(const ScalarPick& pick, std::size_t tuple);

// The smallest and largest value of the picked scalar, NaNs ignored.
ValueRange RangeOf(const ScalarPick& pick);

// "name (float32: 0 .. 1)", "wind (3 x float32, magnitude 0 .. 4.2)": an
// array as listings describe it.
std::string ArraySummary(const DataArray& array);

// The name a grid's active scalar goes by in choices: its own, else "Scalars".
std::string ActiveScalarName(const ScalarGrid& grid);

// Every scalar a grid offers: its active scalar first (when it has one),
// then those of its point arrays.
std::vector<std::string> ScalarChoices(const ScalarGrid& grid);

// The grid with `choice` as its active scalar: the grid itself when choice is
// its active scalar (or empty), else a grid of the same shape whose samples
// are the chosen array's (a scalar array or one component keeps its type; a
// magnitude is float) and whose arrays are all the grid's fields, the former
// active scalar among them. Null when the grid offers no such choice.
std::shared_ptr<const ScalarGrid> WithActiveScalar(const std::shared_ptr<const ScalarGrid>& grid,
                                                   const std::string& choice);

// The scalars a point cloud offers: its own scalar first (by its name, else
// "Scalars"), then those of its point arrays.
std::vector<std::string> ScalarChoices(const PointCloud& cloud);

// The chosen scalar of every point, as floats for colouring; empty when the
// cloud offers no such choice.
std::vector<float> ScalarValues(const PointCloud& cloud, const std::string& choice);

}  // namespace Qorn::data
