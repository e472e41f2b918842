#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Qorn::mcp {

// Standard Base64 (alphabet A-Z a-z 0-9 + /), '=' filling the last group of
// four, no line breaks.

// The length of the Base64 text of `byte_count` bytes.
constexpr size_t Base64Length(size_t byte_count) { return (byte_count + 2) / 3 * 4; }

// Writes exactly Base64Length(bytes.size()) characters at `dest`, with no
// terminating zero, and returns the position just past them. The caller
// provides the room, e.g. inside a string it has already sized.
char* WriteBase64(std::span<const uint8_t> bytes, char* dest);

// Appends the Base64 text of `bytes` to `text`, written in place.
void AppendBase64(std::string& text, std::span<const uint8_t> bytes);

}  // namespace Qorn::mcp
