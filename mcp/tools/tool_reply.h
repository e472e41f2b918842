#pragma once

#include <string>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The replies of the built-in tools. Every reply is an object with the boolean
// "success"; a tool adds its own members to the reply these return, and the
// writer puts all of them in key order.

// {"success": true}, to which the tool adds its members.
VMCPJsonValue SuccessReply();

// The one shape of a failed tool call: {"error": text, "success": false}.
// The text says what went wrong and, as a rule, which tool to call next.
VMCPJsonValue ErrorReply(const std::string& text);

// Turns a reply the tool has already begun into a failure with text, keeping
// the members it holds, so that the failure still reports what was found.
void MarkFailed(VMCPJsonValue& reply, const std::string& text);

}  // namespace Qorn::mcp
