#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// load_file: reads the file at args 'path' (passed to the host as given)
// into a new scene object through the host's loaders. Neither schedules nor
// connects the object. What the host's loader throws passes through.
extern const BuiltinTool kLoadFileTool;

}  // namespace Qorn::mcp
