#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// create_object: makes an object with the creator registered under the exact
// name args 'creator', named args 'name' (else after the creator's
// identifier, else after the part of 'creator' after its last '/'). The host
// may add a suffix to a taken name; the reply's "object" and "name" are the
// name the object really got. Neither schedules nor connects the object.
extern const BuiltinTool kCreateObjectTool;

// delete_object: takes the object named by args 'object' out of the scene.
extern const BuiltinTool kDeleteObjectTool;

}  // namespace Qorn::mcp
