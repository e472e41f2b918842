#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// save_state: writes the whole application state, or with args 'object' that
// object's data, to args 'path' in the format its extension (any case)
// selects. Without 'path' it lists the formats the target offers. Writes
// through the global context; the path is passed to the saver as given.
extern const BuiltinTool kSaveStateTool;

}  // namespace Qorn::mcp
