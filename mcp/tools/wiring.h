#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// connect_objects: feeds the input args 'input' of the destination args
// 'object' from the output args 'output' of the object args 'source' (the
// source's only output when 'output' is empty), schedules the destination
// through context and re-reads the slot: success only when the source really
// feeds it ("verified"); an accepted connection that did not take hold is a
// failure with "verified" false.
extern const BuiltinTool kConnectObjectsTool;

// disconnect_objects: cuts the feed of the input args 'input' of the object
// args 'object' (the slot keeps the value last fed), schedules the object
// through context and re-reads the slot. An input nothing feeds is a
// success with a note; a feed that is still there afterwards a failure.
extern const BuiltinTool kDisconnectObjectsTool;

}  // namespace Qorn::mcp
