#pragma once

#include <string>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The one shape of a failed tool call: {"error": text, "success": false}.
// The text says what went wrong and, as a rule, which tool to call next.
VMCPJsonValue ErrorReply(const std::string& text);

}  // namespace Qorn::mcp
