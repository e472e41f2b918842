/*
 * Evaluates piecewise-linear colour maps and supplies the built-in maps by name. at() clamps t to
 * the end stops and blends all four channels between the two stops around t. map() first rescales
 * a value from a data range into 0..1. NamedColormap compares names exactly and returns the last
 * stop list for any name it does not know.
 */
#include "tesk/data/colormap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Qorn::data {

Color Colormap::at(float t) const {
  if (stops.empty()) return {1.0f, 1.0f, 1.0f, 1.0f};
  if (std::isnan(t) || t <= stops.front().position) return stops.front().color;
  if (t >= stops.back().position) return stops.back().color;
  // The scan stops at the first stop at or past t. Thanks to the clamps above, t lies strictly
  // inside the outer positions here.
  for (std::size_t s = 1; s < stops.size(); ++s) {
    const Stop& low = stops[s - 1];
    const Stop& high = stops[s];
    if (t > high.position) continue;
    const float span = high.position - low.position;
    // When two stops share a position the span is zero, and the higher stop's colour is used,
    // giving a sharp step. With stops at 0 and 0.5, t = 0.25 gives w = 0.5.
    const float w = span > 0.0f ? (t - low.position) / span : 1.0f;
    return {low.color.r + (high.color.r - low.color.r) * w, low.color.g + (high.color.g - low.color.g) * w,
            low.color.b + (high.color.b - low.color.b) * w, low.color.a + (high.color.a - low.color.a) * w};
  }
  return stops.back().color;
}

Color Colormap::map(float value, float low, float high) const {
  const float span = high - low;
  // The negated test also catches a zero, negative or NaN span, and the isfinite test catches an
  // infinite one. For example, low = high = 3 maps every value to at(0.5).
  if (!(span > 0.0f) || !std::isfinite(span)) return at(0.5f);
  return at((value - low) / span);
}

std::span<const std::string> ColormapNames() {
  static const std::array<std::string, 5> kNames = {"Viridis", "Grey", "CoolWarm", "Rainbow", "Hot"};
  return kNames;
}

Colormap NamedColormap(const std::string& name) {
  if (name == "Grey") return {{{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}}};
  if (name == "CoolWarm") {
    return {{{0.0f, {0.23f, 0.30f, 0.75f}}, {0.5f, {0.87f, 0.87f, 0.87f}}, {1.0f, {0.71f, 0.02f, 0.15f}}}};
  }
  if (name == "Rainbow") {
    return {{{0.0f, {0.0f, 0.0f, 1.0f}},
             {0.25f, {0.0f, 1.0f, 1.0f}},
             {0.5f, {0.0f, 1.0f, 0.0f}},
             {0.75f, {1.0f, 1.0f, 0.0f}},
             {1.0f, {1.0f, 0.0f, 0.0f}}}};
  }
  if (name == "Hot") {
    return {{{0.0f, {0.0f, 0.0f, 0.0f}},
             {0.4f, {0.9f, 0.0f, 0.0f}},
             {0.8f, {1.0f, 0.9f, 0.0f}},
             {1.0f, {1.0f, 1.0f, 1.0f}}}};
  }
  // Perceptually ordered dark purple -> blue -> green -> yellow.
  return {{{0.0f, {0.27f, 0.00f, 0.33f}},
           {0.25f, {0.23f, 0.32f, 0.55f}},
           {0.5f, {0.13f, 0.57f, 0.55f}},
           {0.75f, {0.37f, 0.79f, 0.38f}},
           {1.0f, {0.99f, 0.91f, 0.14f}}}};
}

}  // namespace Qorn::data
