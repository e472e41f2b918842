#pragma once

#include <string>

#include "mcp/json/json_value.h"

namespace Qorn::mcp::internal {

// The JSON-RPC 2.0 envelopes. The id is echoed exactly as the request carried
// it (string, number or null); it is never validated.
VMCPJsonValue MakeResult(const VMCPJsonValue& id, const VMCPJsonValue& result);
VMCPJsonValue MakeError(const VMCPJsonValue& id, int code, const std::string& message);

// The error codes the endpoint answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

}  // namespace Qorn::mcp::internal
