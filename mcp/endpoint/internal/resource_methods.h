#pragma once

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp::internal {

// resources/list: the five read-only tesk:// resources, always complete.
VMCPJsonValue ResourcesList(const VMCPJsonValue& id);

// resources/read: runs the resource's tool with no arguments through RunTool
// and returns its whole reply as JSON text, a tool failure included. An
// unknown URI is a JSON-RPC invalid-params error.
VMCPJsonValue ResourcesRead(const VMCPJsonValue& id, const VMCPJsonValue& params,
                            const Tessel::StrongPtr<Qorn::ValuePool>& context);

}  // namespace Qorn::mcp::internal
