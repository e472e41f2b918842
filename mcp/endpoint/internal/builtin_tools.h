#pragma once

#include <span>

#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp::internal {

// The 21 built-in tools in the order tools/list shows them. The one list
// both the catalogue and RunTool use: adding a tool is its entry beside its
// code plus its line here.
std::span<const BuiltinTool* const> BuiltinTools();

}  // namespace Qorn::mcp::internal
