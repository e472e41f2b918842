/*
 * Converts colours to and from text. Output is three numbers, or four when alpha is not 1. Input
 * is a number list or a hex string beginning after leading blanks. Every component is clamped to
 * 0..1, and alpha defaults to 1.
 */
#include "tesk/values/color_value.h"

#include <cmath>
#include <vector>

#include "tesk/values/number_list.h"

namespace Qorn {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB" or "#RRGGBBAA" into 0..1 components.
bool ParseHexColor(const std::string& text, std::vector<double>& components) {
  // Only 7 or 9 characters are accepted, so short hex forms are refused.
  if (text.size() != 7 && text.size() != 9) return false;
  components.clear();
  // Starting at 1 skips '#', and each step reads one pair of digits. For example, "#FF8000" gives
  // 1, 128 / 255 ≈ 0.502 and 0.
  for (size_t i = 1; i < text.size(); i += 2) {
    int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    components.push_back((high * 16 + low) / 255.0);
  }
  return true;
}

double Unit(double value) { return std::fmin(std::fmax(value, 0.0), 1.0); }

}  // namespace

std::string ValueText<VColor>::toText(const VColor& value) {
  if (value.a == 1) return value_text::FormatNumberList({value.r, value.g, value.b});
  return value_text::FormatNumberList({value.r, value.g, value.b, value.a});
}

bool ValueText<VColor>::fromText(const std::string& text, const ValueMap&, VColor& value) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  std::vector<double> components;
  // The hex path gets the trimmed text because its size check would count trailing blanks; the
  // number list reads the raw text.
  bool parsed = begin != std::string::npos && text[begin] == '#'
                    ? ParseHexColor(text.substr(begin, end - begin + 1), components)
                    : value_text::ParseNumberList(text, components);
  if (!parsed || components.size() < 3 || components.size() > 4) return false;
  value = VColor{Unit(components[0]), Unit(components[1]), Unit(components[2]),
                 components.size() == 4 ? Unit(components[3]) : 1.0};
  return true;
}

}  // namespace Qorn
