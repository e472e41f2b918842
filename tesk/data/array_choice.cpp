/*
 * Turns a dataset's arrays into scalar choice labels and turns a label back into a value source.
 * ScalarChoices builds the labels, and FindScalarChoice rebuilds the same labels in the same order
 * and compares whole strings, so when two arrays produce the same text the first one wins.
 * ScalarAt and RangeOf read values through the resulting pick. WithActiveScalar and ScalarValues
 * use a pick to build a grid or a per-point float list for a chosen label.
 */
#include "tesk/data/array_choice.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Qorn::data {

namespace {

// Arrays with up to 4 components use the letters X to W by index, so 2 components give X and Y. A
// 9-component array uses the tensor pairs. Any other count, such as 5 or 12, falls back to the
// decimal index.
std::string ComponentName(int components, int component) {
  static constexpr std::array<const char*, 4> kVector = {"X", "Y", "Z", "W"};
  static constexpr std::array<const char*, 9> kTensor = {"XX", "XY", "XZ", "YX", "YY", "YZ", "ZX", "ZY", "ZZ"};
  if (components <= 4) return kVector[component];
  if (components == 9) return kTensor[component];
  return std::to_string(component);
}

// For example, "wind" and "X" become "wind (X)".
std::string Entry(const std::string& name, const std::string& part) { return name + " (" + part + ")"; }

// Copies one component of every tuple into an array of the same type.
SampleArray ComponentSamples(const DataArray& array, int component) {
  SampleArray out(array.values.type(), array.tuples());
  WithSamples(out, [&]<class T>(std::span<T> to) {
    const std::span<const T> in = array.values.as<T>();
    for (std::size_t t = 0; t < to.size(); ++t) to[t] = in[t * array.components + component];
  });
  return out;
}

// Squares are summed in double and converted to float only at the end; a tuple (3, 4) gives 5.
SampleArray MagnitudeSamples(const DataArray& array) {
  SampleArray out(SampleType::kFloat, array.tuples());
  std::span<float> to = out.as<float>();
  WithSamples(array.values, [&]<class T>(std::span<const T> in) {
    const std::size_t width = array.components;
    for (std::size_t t = 0; t < to.size(); ++t) {
      double sum = 0.0;
      for (std::size_t c = 0; c < width; ++c) {
        const double v = in[t * width + c];
        sum += v * v;
      }
      to[t] = static_cast<float>(std::sqrt(sum));
    }
  });
  return out;
}

}  // namespace

std::vector<std::string> ScalarChoices(const std::vector<SharedDataArray>& arrays) {
  std::vector<std::string> choices;
  for (const SharedDataArray& array : arrays) {
    // A one-component array is offered only under its bare name, with no Magnitude entry.
    if (array->components == 1) {
      choices.push_back(array->name);
      continue;
    }
    choices.push_back(Entry(array->name, "Magnitude"));
    for (int c = 0; c < array->components; ++c) choices.push_back(Entry(array->name, ComponentName(array->components, c)));
  }
  return choices;
}

std::optional<ScalarPick> FindScalarChoice(const std::vector<SharedDataArray>& arrays, const std::string& choice) {
  for (const SharedDataArray& array : arrays) {
    if (array->components == 1) {
      if (array->name == choice) return ScalarPick{array.get(), 0};
      continue;
    }
    // The Magnitude label is tried before the component labels, the same order in which
    // ScalarChoices lists them.
    if (choice == Entry(array->name, "Magnitude")) return ScalarPick{array.get(), ScalarPick::kMagnitude};
    for (int c = 0; c < array->components; ++c)
      if (choice == Entry(array->name, ComponentName(array->components, c))) return ScalarPick{array.get(), c};
  }
  return std::nullopt;
}

float ScalarAt(const ScalarPick& pick, std::size_t tuple) {
  return pick.component == ScalarPick::kMagnitude ? pick.array->magnitude(tuple) : pick.array->value(tuple, pick.component);
}

// The first non-NaN value seeds both ends of the range. When every value is NaN, or the array has
// no tuples, the default ValueRange comes back unchanged.
ValueRange RangeOf(const ScalarPick& pick) {
  ValueRange range;
  bool seen = false;
  for (std::size_t t = 0; t < pick.array->tuples(); ++t) {
    const float value = ScalarAt(pick, t);
    if (std::isnan(value)) continue;
    range = seen ? ValueRange{std::min(range.min, value), std::max(range.max, value)} : ValueRange{value, value};
    seen = true;
  }
  return range;
}

std::string ArraySummary(const DataArray& array) {
  const bool vector = array.components > 1;
  // A vector or tensor array is summarised by the range of its magnitudes; a scalar array by the
  // range of its single component.
  const ValueRange range = RangeOf(ScalarPick{&array, vector ? ScalarPick::kMagnitude : 0});
  char ends[64];
  std::snprintf(ends, sizeof ends, "%g .. %g", range.min, range.max);
  const std::string type = SampleTypeName(array.values.type());
  return array.name + " (" + (vector ? std::to_string(array.components) + " x " + type + ", magnitude " : type + ": ") +
         ends + ")";
}

std::string ActiveScalarName(const ScalarGrid& grid) { return grid.scalarName.empty() ? "Scalars" : grid.scalarName; }

std::vector<std::string> ScalarChoices(const ScalarGrid& grid) {
  std::vector<std::string> choices;
  if (!grid.samples.empty()) choices.push_back(ActiveScalarName(grid));
  for (std::string& choice : ScalarChoices(grid.arrays.points)) choices.push_back(std::move(choice));
  return choices;
}

std::vector<std::string> ScalarChoices(const PointCloud& cloud) {
  std::vector<std::string> choices;
  if (cloud.hasScalars()) choices.push_back(cloud.scalarName.empty() ? "Scalars" : cloud.scalarName);
  for (std::string& choice : ScalarChoices(cloud.arrays.points)) choices.push_back(std::move(choice));
  return choices;
}

std::vector<float> ScalarValues(const PointCloud& cloud, const std::string& choice) {
  const std::vector<std::string> choices = ScalarChoices(cloud);
  // Whenever the cloud has its own scalars, choices.front() is their label. An empty choice or
  // that label therefore returns the cloud's values directly.
  if (cloud.hasScalars() && (choice.empty() || choice == choices.front())) return cloud.scalars;
  // With no scalars of its own, an empty choice falls back to the first array entry.
  const std::optional<ScalarPick> pick = FindScalarChoice(cloud.arrays.points, choice.empty() && !choices.empty() ? choices.front() : choice);
  // An array whose tuple count differs from the point count gives an empty result, so every point
  // has exactly one value or none does.
  if (!pick || pick->array->tuples() != cloud.points.size()) return {};
  std::vector<float> values(cloud.points.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = ScalarAt(*pick, i);
  return values;
}

std::shared_ptr<const ScalarGrid> WithActiveScalar(const std::shared_ptr<const ScalarGrid>& grid,
                                                   const std::string& choice) {
  if (!grid) return nullptr;
  // The same shared grid is handed back, so an unchanged choice costs no copy.
  if (!grid->samples.empty() && (choice.empty() || choice == ActiveScalarName(*grid))) return grid;
  const std::optional<ScalarPick> pick = FindScalarChoice(grid->arrays.points, choice);
  if (!pick) return nullptr;
  ScalarGrid picked;
  picked.nx = grid->nx;
  picked.ny = grid->ny;
  picked.nz = grid->nz;
  picked.origin = grid->origin;
  picked.spacing = grid->spacing;
  picked.axes = grid->axes;
  picked.points = grid->points;
  // The new active scalar is named by the full label, for example "wind (X)".
  picked.scalarName = choice;
  if (pick->component == ScalarPick::kMagnitude) picked.samples = MagnitudeSamples(*pick->array);
  else if (pick->array->components == 1) picked.samples = pick->array->values;
  else picked.samples = ComponentSamples(*pick->array, pick->component);
  picked.arrays = grid->arrays;
  // The former active scalar is kept as the first point array, under a name no other array has. If
  // "Scalars" is already taken, it is kept as "Scalars 2".
  if (!grid->samples.empty()) {
    const std::string name = UniqueArrayName(ActiveScalarName(*grid), picked.arrays.points);
    picked.arrays.points.insert(picked.arrays.points.begin(),
                                std::make_shared<const DataArray>(DataArray{name, 1, grid->samples}));
  }
  return std::make_shared<const ScalarGrid>(std::move(picked));
}

}  // namespace Qorn::data
