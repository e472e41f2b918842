/*
 * Implements the text forms of double, int, bool and string values, and the number helpers they
 * and composite types share. Numbers parse through ParseNumber, which trims blanks and rejects
 * partial or non-finite text, then pass through Clamp against the "min" and "max" properties.
 * Strings may be turned into absolute file paths. Booleans accept a fixed set of words.
 */
#include "tesk/values/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "tesk/values/value_map.h"

namespace Qorn {
namespace value_text {

bool ParseNumber(const std::string& text, double& value) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  size_t end = text.find_last_not_of(" \t\r\n") + 1;
  const std::string trimmed = text.substr(begin, end - begin);
  char* stop = nullptr;
  double parsed = std::strtod(trimmed.c_str(), &stop);
  // strtod must consume the whole trimmed text, so "1.5x" fails. "inf" and "nan" parse but are
  // refused by isfinite.
  if (stop != trimmed.c_str() + trimmed.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string FormatNumber(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[64];
  // With no format argument, to_chars gives the shortest text that reads back to the same double,
  // well within 64 bytes.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string ToLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace value_text

namespace {

double Clamp(double value, const ValueMap& properties) {
  // A missing bound, or one that is not a number, leaves that side open.
  if (auto min = properties.getNumber("min"); min && value < *min) value = *min;
  if (auto max = properties.getNumber("max"); max && value > *max) value = *max;
  return value;
}

}  // namespace

std::string ValueText<double>::toText(const double& value) {
  return value_text::FormatNumber(value);
}

bool ValueText<double>::fromText(const std::string& text, const ValueMap& properties,
                                 double& value) {
  double parsed;
  if (!value_text::ParseNumber(text, parsed)) return false;
  value = Clamp(parsed, properties);
  return true;
}

std::string ValueText<int>::toText(const int& value) { return std::to_string(value); }

bool ValueText<int>::fromText(const std::string& text, const ValueMap& properties, int& value) {
  double parsed;
  if (!value_text::ParseNumber(text, parsed)) return false;
  // Rounding comes before clamping, so 2.4 with min 3 rounds to 2 and is then raised to 3.
  double clamped = Clamp(std::round(parsed), properties);
  // Keeps the double inside int range before the cast, so "1e20" becomes the largest int.
  clamped = std::fmin(std::fmax(clamped, std::numeric_limits<int>::min()),
                      std::numeric_limits<int>::max());
  value = static_cast<int>(clamped);
  return true;
}

bool ValueText<std::string>::fromText(const std::string& text, const ValueMap& properties, std::string& value) {
  value = text;
  if (text.empty() || !properties.getValue("FilePath") || text.find('\0') != std::string::npos) return true;
  std::error_code code;
  const std::filesystem::path path(text);
  if (path.is_relative())
    if (std::filesystem::path absolute = std::filesystem::absolute(path, code); !code)
      value = absolute.lexically_normal().string();
  return true;
}

std::string ValueText<bool>::toText(const bool& value) { return value ? "true" : "false"; }

bool ValueText<bool>::fromText(const std::string& text, const ValueMap&, bool& value) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  size_t end = text.find_last_not_of(" \t\r\n") + 1;
  // Trimmed and lowercased, so " Yes " reads true. Any other word fails and leaves value
  // unchanged.
  const std::string word = value_text::ToLower(text.substr(begin, end - begin));
  if (word == "true" || word == "1" || word == "on" || word == "yes") {
    value = true;
    return true;
  }
  if (word == "false" || word == "0" || word == "off" || word == "no") {
    value = false;
    return true;
  }
  return false;
}

}  // namespace Qorn
