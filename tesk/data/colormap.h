#pragma once

#include <span>
#include <string>
#include <vector>

#include "tesk/data/color.h"

namespace Qorn::data {

// A piecewise-linear map from a scalar position in 0..1 to a colour.
struct Colormap {
  struct Stop {
    float position;  // 0..1, ascending
    Color color;
  };
  std::vector<Stop> stops;

  // The colour at t (clamped to 0..1; NaN maps to the first stop). An empty
  // map gives opaque white.
  Color at(float t) const;
  // The colour of value within [low, high]; a degenerate range maps to the middle.
  Color map(float value, float low, float high) const;
};

// The names of the built-in maps, in the order they are offered to users.
std::span<const std::string> ColormapNames();
// The built-in map of that name (exact); the first one ("Viridis") for an unknown name.
Colormap NamedColormap(const std::string& name);

}  // namespace Qorn::data
