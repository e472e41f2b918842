#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// set_parameter: writes args 'value' (text) into the input args 'parameter'
// of the object args 'object' through context, then reads it back. The reply
// carries what was asked, what is now stored and advice: a read-back that
// differs from the request, and where the value is kept per viewer, which
// copy the write reached. A refused write says why and which tool fits.
extern const BuiltinTool kSetParameterTool;

// trigger_action: fires the action input args 'input' of the object args
// 'object' through context and has the object run it on the next scene
// update. Names the object it shares the action with when the input is fed.
extern const BuiltinTool kTriggerActionTool;

}  // namespace Qorn::mcp
