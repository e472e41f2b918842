#pragma once

#include <string>

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// Runs one tool by its exact name (byte for byte, case-sensitive) and returns
// its reply: an object with "success", and "error" on failure.
//
// Built-in tools come first, so a provider can never replace one. A built-in
// tool whose entry resolves 'context' gets the context that argument names (a
// bad name ends the call with an error reply); the others ignore the argument
// and get the caller's context. A name no built-in tool has has its 'context'
// resolved too, then goes to the registered providers, then is answered as an
// unknown tool. The tools and the providers are those installed while the
// library loads (tool_dispatch.h); a call changes nothing of them and holds
// no lock. What a tool throws passes through.
VMCPJsonValue RunTool(const std::string& name, const VMCPJsonValue& args,
                      const Tessel::StrongPtr<Qorn::ValuePool>& context);

}  // namespace Qorn::mcp
