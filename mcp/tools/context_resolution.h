#pragma once

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// Turns a tool's optional 'context' argument into the value context the tool
// acts through. resolved is always written: the caller's context when args
// name none (absent, empty or not a string), else the live pool of that exact
// name. Returns Null on success, or the error reply naming list_contexts when
// no live pool has the name (resolved then keeps the caller's context).
VMCPJsonValue ResolveContextArgument(const VMCPJsonValue& args,
                                     const Tessel::StrongPtr<Qorn::ValuePool>& caller,
                                     Tessel::StrongPtr<Qorn::ValuePool>& resolved);

}  // namespace Qorn::mcp
