/*
 * Converts between text and lists of numbers. Parsing splits on blanks and commas and hands each
 * piece to ParseNumber. Formatting joins FormatNumber results with single spaces.
 */
#include "tesk/values/number_list.h"

#include "tesk/values/value_text.h"

namespace Qorn::value_text {

bool ParseNumberList(const std::string& text, std::vector<double>& numbers) {
  numbers.clear();
  size_t position = 0;
  while (true) {
    // A run of separators counts as one, so "1,, 2" gives two numbers. Empty or all-separator text
    // gives an empty list and true.
    position = text.find_first_not_of(" \t\r\n,", position);
    if (position == std::string::npos) return true;
    size_t end = text.find_first_of(" \t\r\n,", position);
    double number;
    if (!ParseNumber(text.substr(position, end - position), number)) return false;
    numbers.push_back(number);
    if (end == std::string::npos) return true;
    position = end;
  }
}

std::string FormatNumberList(const std::vector<double>& numbers) {
  std::string text;
  for (double number : numbers) {
    if (!text.empty()) text += ' ';
    text += FormatNumber(number);
  }
  return text;
}

}  // namespace Qorn::value_text
