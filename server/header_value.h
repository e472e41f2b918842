#pragma once

#include <optional>
#include <string>

namespace tesk::server {

// The text an MCP request header carries. A value that HTTP cannot carry as
// it is travels as "=?base64?<Base64 of its UTF-8 bytes>?=" and is decoded
// here; any other value is returned unchanged. nullopt when the wrapped
// Base64 is malformed (a character outside the alphabet, bad padding, or a
// length no encoder produces).
std::optional<std::string> DecodeHeaderValue(const std::string& value);

}  // namespace tesk::server
