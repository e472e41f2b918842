#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io::internal {

// What keeps a word of a text volume from being a sample of its type.
enum class TextSampleFault { kNone, kNotANumber, kNotWhole, kOutOfRange };

// Reads word as a sample of type T, the type the file declares, so a text
// volume keeps that type as a binary one does. An integer type takes whole
// numbers within its range (written in any form, 12 or 1.2e1); a float
// takes any number it does not overflow, rounded to the nearest float.
template <class T>
TextSampleFault ParseTextSample(std::string_view word, T& sample) {
  const std::optional<double> value = ParseDouble(word);
  if (!value) return TextSampleFault::kNotANumber;
  if constexpr (std::is_integral_v<T>) {
    if (*value != std::floor(*value)) return TextSampleFault::kNotWhole;
    if (*value < static_cast<double>(std::numeric_limits<T>::min()) ||
        *value > static_cast<double>(std::numeric_limits<T>::max()))
      return TextSampleFault::kOutOfRange;
  } else if constexpr (std::is_same_v<T, float>) {
    // From here on a double rounds to an infinite float.
    constexpr double kFloatOverflow = 0x1.ffffffp127;
    if (std::abs(*value) >= kFloatOverflow) return TextSampleFault::kOutOfRange;
  }
  sample = static_cast<T>(*value);
  return TextSampleFault::kNone;
}

// The end of a message about word, a sample of the type the file calls typeName.
template <class T>
std::string TextSampleProblem(TextSampleFault fault, std::string_view typeName) {
  const std::string type = "'" + std::string(typeName) + "'";
  if (fault == TextSampleFault::kNotWhole) return "is not a whole number, as " + type + " samples must be";
  if (fault == TextSampleFault::kOutOfRange) {
    if constexpr (std::is_integral_v<T>)
      return "lies outside the range of " + type + " samples, " + std::to_string(std::numeric_limits<T>::min()) + " to " +
             std::to_string(std::numeric_limits<T>::max());
    else
      return "lies outside the range of " + type + " samples";
  }
  return "is not a number";
}

}  // namespace Qorn::io::internal
