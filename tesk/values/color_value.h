#pragma once

#include "tesk/values/value_text.h"

namespace Qorn {

// An RGBA colour, components in 0..1.
struct VColor {
  double r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const VColor&, const VColor&) = default;
};

// Text "r g b" (or "r g b a" when alpha is not 1). Reads three or four
// numbers separated by blanks or commas, or "#RRGGBB" / "#RRGGBBAA";
// components are clamped to 0..1.
template <>
struct ValueText<VColor> {
  static constexpr bool kHasText = true;
  static std::string toText(const VColor& value);
  static bool fromText(const std::string& text, const ValueMap& properties, VColor& value);
};

}  // namespace Qorn
