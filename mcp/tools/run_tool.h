#pragma once

#include <string>

#include "mcp/json/json_value.h"
#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace Qorn::mcp {

// Runs one tool by its exact name (byte for byte, case-sensitive) and returns
// its reply: an object with "success", and "error" on failure.
//
// Built-in tools come first, so a provider can never replace one. Tools that
// act through a value context get the context named by their 'context'
// argument (a bad name ends the call with an error reply); the others get
// args as they are, and some the caller's context. A name no built-in tool
// has goes to the registered providers, then is answered as an unknown tool.
// The dispatch itself keeps no state and holds no lock (some tools do: see
// run_script and capture_screenshot); what a tool throws passes through.
VMCPJsonValue RunTool(const std::string& name, const VMCPJsonValue& args,
                      const Tessel::StrongPtr<Qorn::ValuePool>& context);

}  // namespace Qorn::mcp
