#pragma once

#include "mcp/json/json_value.h"

namespace Qorn::mcp::internal {

// The result of "initialize". Only params["protocolVersion"] is read; nothing
// about the client is stored, so initialize may come any number of times.
VMCPJsonValue InitializeResult(const VMCPJsonValue& params);

}  // namespace Qorn::mcp::internal
