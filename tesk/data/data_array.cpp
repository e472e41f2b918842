/*
 * Helpers for named, interleaved data arrays: the magnitude of one tuple, lookup by name, unique
 * names and a shape check. Two builders carry fields through filters that reorder points or
 * interpolate between them. PickTuples copies raw bytes per tuple, so it needs no dispatch on the
 * sample type. BlendTuples dispatches on the type through WithSamples and interpolates in double.
 */
#include "tesk/data/data_array.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Qorn::data {

namespace {

const DataArray* FindNamed(const std::vector<SharedDataArray>& arrays, const std::string& name) {
  // Null entries are skipped, and the first array with that name is returned.
  for (const SharedDataArray& array : arrays)
    if (array && array->name == name) return array.get();
  return nullptr;
}

template <class T>
T Rounded(double value) {
  // Integer types round to the nearest value, so blending 1 and 2 at t = 0.5 gives 2 instead of
  // truncating to 1.
  if constexpr (std::is_floating_point_v<T>) return static_cast<T>(value);
  else return static_cast<T>(std::lround(value));
}

}  // namespace

float DataArray::magnitude(std::size_t tuple) const {
  // A scalar's magnitude is its absolute value, so -3 gives 3.
  if (components == 1) return std::fabs(value(tuple));
  double sum = 0.0;
  for (int c = 0; c < components; ++c) {
    const double v = value(tuple, c);
    sum += v * v;
  }
  return static_cast<float>(std::sqrt(sum));
}

const DataArray* DataArrays::findPoint(const std::string& name) const { return FindNamed(points, name); }
const DataArray* DataArrays::findCell(const std::string& name) const { return FindNamed(cells, name); }

std::string UniqueArrayName(const std::string& name, const std::vector<SharedDataArray>& taken) {
  const std::string base = name.empty() ? "Array" : name;
  if (!FindNamed(taken, base)) return base;
  // The loop ends because the candidate names are all different and the taken list is finite, so
  // at most taken.size() + 1 names are tried.
  for (int n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!FindNamed(taken, candidate)) return candidate;
  }
}

bool ArraysFit(const std::vector<SharedDataArray>& arrays, std::size_t tuples) {
  for (const SharedDataArray& array : arrays) {
    if (!array || array->components < 1) return false;
    // tuples() silently drops a ragged remainder, so divisibility is checked separately. For
    // example, 10 samples with 3 components fail.
    if (array->values.size() % array->components != 0 || array->tuples() != tuples) return false;
  }
  return true;
}

std::vector<SharedDataArray> PickTuples(const std::vector<SharedDataArray>& from,
                                        const std::vector<std::size_t>& source) {
  std::vector<SharedDataArray> picked;
  picked.reserve(from.size());
  for (const SharedDataArray& array : from) {
    DataArray out{array->name, array->components, SampleArray(array->values.type(), source.size() * array->components)};
    // Each tuple is copied as one block of components * SizeOf(type) units, taken from the offset
    // of its source tuple. Every entry of source must be below the array's tuple count.
    const std::size_t width = static_cast<std::size_t>(array->components) * SizeOf(array->values.type());
    const std::byte* in = array->values.bytes();
    std::byte* to = out.values.bytes();
    for (std::size_t i = 0; i < source.size(); ++i)
      std::copy_n(in + source[i] * width, width, to + i * width);
    picked.push_back(std::make_shared<const DataArray>(std::move(out)));
  }
  return picked;
}

std::vector<SharedDataArray> BlendTuples(const std::vector<SharedDataArray>& from,
                                         const std::vector<TupleBlend>& blends) {
  std::vector<SharedDataArray> blended;
  blended.reserve(from.size());
  for (const SharedDataArray& array : from) {
    const int width = array->components;
    DataArray out{array->name, width, SampleArray(array->values.type(), blends.size() * width)};
    WithSamples(out.values, [&]<class T>(std::span<T> to) {
      const std::span<const T> in = array->values.as<T>();
      for (std::size_t i = 0; i < blends.size(); ++i) {
        const TupleBlend& blend = blends[i];
        for (int c = 0; c < width; ++c) {
          // Both ends are read as double before blending; a = 4, b = 8 and t = 0.25 give 5.
          const double a = in[blend.a * width + c];
          const double b = in[blend.b * width + c];
          to[i * width + c] = Rounded<T>(a + (b - a) * blend.t);
        }
      }
    });
    blended.push_back(std::make_shared<const DataArray>(std::move(out)));
  }
  return blended;
}

}  // namespace Qorn::data
