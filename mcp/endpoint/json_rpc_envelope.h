#pragma once

#include <string>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The JSON-RPC 2.0 envelopes the endpoint answers in, for every answer: those
// of HandleJsonRpc and those a transport gives on its behalf (a refusal before
// a message reaches it, an internal error when it threw). The id is echoed
// exactly as the request carried it (string, number or null); it is never
// validated. result is taken by value so a large result (a catalogue, a
// capture) can be moved in rather than copied.
VMCPJsonValue MakeResult(const VMCPJsonValue& id, VMCPJsonValue result);
VMCPJsonValue MakeError(const VMCPJsonValue& id, int code, const std::string& message);

// The JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

}  // namespace Qorn::mcp
