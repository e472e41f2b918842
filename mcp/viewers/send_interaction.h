#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// The send_interaction tool: writes one synthetic mouse, wheel or key event
// ('event': move, press, release, wheel or key, any case) into the scene's
// one interaction parameter through context, exactly as a viewer's mouse
// does. The new event starts as a copy of the one the context holds; given
// arguments replace its members, and the held buttons and modifiers are
// always replaced. A "move" equal to the current event is not written.
// Every argument is checked before anything is written; the first fault is
// reported as {"error": text, "success": false}. Runs on the caller's thread.
extern const BuiltinTool kSendInteractionTool;

}  // namespace Qorn::mcp
