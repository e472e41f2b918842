#pragma once

#include <string>

namespace Qorn {

class ValueMap;

// The text form of values of type T. The primary template is for types
// without one (actions, data objects, ...): empty text, every parse refused.
// A type with a text form specialises it beside its declaration, with
//   static constexpr bool kHasText = true;
//   static std::string toText(const T&);
//   static bool fromText(const std::string& text, const ValueMap& properties, T& value);
// fromText leaves value unchanged when it returns false. toText followed by
// fromText gives back the same value.
template <class T>
struct ValueText {
  static constexpr bool kHasText = false;
  static std::string toText(const T&) { return std::string(); }
  static bool fromText(const std::string&, const ValueMap&, T&) { return false; }
};

// Numbers print in the shortest form that reads back exactly ("100", "0.1",
// "1e+300") and accept any C number text with surrounding blanks; a result
// outside the properties "min"/"max" is clamped into them. Integers accept a
// fractional number and round it to the nearest.
template <>
struct ValueText<double> {
  static constexpr bool kHasText = true;
  static std::string toText(const double& value);
  static bool fromText(const std::string& text, const ValueMap& properties, double& value);
};

template <>
struct ValueText<int> {
  static constexpr bool kHasText = true;
  static std::string toText(const int& value);
  static bool fromText(const std::string& text, const ValueMap& properties, int& value);
};

// "true"/"false"; reads true/false/1/0/on/off/yes/no in any case.
template <>
struct ValueText<bool> {
  static constexpr bool kHasText = true;
  static std::string toText(const bool& value);
  static bool fromText(const std::string& text, const ValueMap& properties, bool& value);
};

// Text is its own form, byte for byte. A parameter whose property "FilePath"
// is set holds a file name: a relative one is made absolute against the
// current directory when it is written, since the file is read later, when
// the directory may have changed (a script run in a directory of its own).
template <>
struct ValueText<std::string> {
  static constexpr bool kHasText = true;
  static std::string toText(const std::string& value) { return value; }
  static bool fromText(const std::string& text, const ValueMap& properties, std::string& value);
};

// Shared helpers for text forms of composite types.
namespace value_text {
// Parses a whole finite number, blanks around it allowed.
bool ParseNumber(const std::string& text, double& value);
std::string FormatNumber(double value);
std::string ToLower(std::string text);
}  // namespace value_text

}  // namespace Qorn
