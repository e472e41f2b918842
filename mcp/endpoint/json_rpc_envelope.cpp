/*
 * Builds the two JSON-RPC 2.0 reply shapes. Each carries "jsonrpc": "2.0" and the request's id,
 * plus either the moved-in result or an error object of code and message.
 */
#include "mcp/endpoint/json_rpc_envelope.h"

#include <utility>

namespace Qorn::mcp {

VMCPJsonValue MakeResult(const VMCPJsonValue& id, VMCPJsonValue result) {
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return reply;
}

VMCPJsonValue MakeError(const VMCPJsonValue& id, int code, const std::string& message) {
  VMCPJsonValue error = VMCPJsonValue::MakeObject();
  error["code"] = code;
  error["message"] = message;
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["error"] = error;
  return reply;
}

}  // namespace Qorn::mcp
