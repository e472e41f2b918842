#pragma once

#include <string>
#include <vector>

namespace Qorn::value_text {

// Splits text at blanks and commas and parses every piece as a finite number.
// Returns false when a piece is not a number.
bool ParseNumberList(const std::string& text, std::vector<double>& numbers);
std::string FormatNumberList(const std::vector<double>& numbers);

}  // namespace Qorn::value_text
