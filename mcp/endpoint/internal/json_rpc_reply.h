#pragma once

#include <string>

#include "mcp/json/json_value.h"

namespace Qorn::mcp::internal {

// The JSON-RPC 2.0 envelopes. The id is echoed exactly as the request carried
// it (string, number or null); it is never validated.
// result is taken by value so a large result (a catalogue, a capture) can be
// moved in rather than copied.
VMCPJsonValue MakeResult(const VMCPJsonValue& id, VMCPJsonValue result);
VMCPJsonValue MakeError(const VMCPJsonValue& id, int code, const std::string& message);

// The error codes the endpoint answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;

}  // namespace Qorn::mcp::internal
