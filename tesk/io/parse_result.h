#pragma once

#include <string>
#include <utility>

namespace Qorn::io {

// The outcome of reading a file format from memory: the value, or a message
// that says what is wrong with the bytes. Parsers never throw on bad input.
template <class T>
struct ParseResult {
  T value{};
  std::string error;  // empty on success

  bool ok() const { return error.empty(); }

  static ParseResult Failure(std::string message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
  }
};

}  // namespace Qorn::io
