#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// list_objects: every live scene object, in the host's visiting order, with
// its handle, creator identifier ("type") and category, plus one record per
// fed input ({"from", "into", "slot"}). No cap; takes nothing from the call.
extern const BuiltinTool kListObjectsTool;

// describe_scene: per object its label, creator texts, feeding objects,
// network status and up to 10 parameter values (read through context),
// for at most 60 objects that match args 'filter' (case-insensitive
// substring of handle, type or category). "count" counts every match; a
// "note" tells how to narrow the listing when it was cut. 'parameters'
// false leaves the values out.
extern const BuiltinTool kDescribeSceneTool;

}  // namespace Qorn::mcp
