#pragma once

#include "tesk/values/value_text.h"

namespace Qorn {

// A point or direction in space.
struct VVector3 {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const VVector3&, const VVector3&) = default;
};

// Text "x y z". Reads three numbers separated by blanks or commas.
template <>
struct ValueText<VVector3> {
  static constexpr bool kHasText = true;
  static std::string toText(const VVector3& value);
  static bool fromText(const std::string& text, const ValueMap& properties, VVector3& value);
};

}  // namespace Qorn
