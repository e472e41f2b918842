/*
 * HandleJsonRpc parses the text, sends an array through HandleBatch and anything else straight to
 * HandleRequest. HandleRequest records each request that has a method, then routes it by method
 * name to the initialize, tool and resource handlers. Notifications and Null replies are dropped.
 * A batch with nothing left to answer yields an empty string.
 */
#include "mcp/endpoint/handle_json_rpc.h"

#include "mcp/endpoint/internal/initialize_result.h"
#include "mcp/endpoint/internal/resource_methods.h"
#include "mcp/endpoint/internal/tool_methods.h"
#include "mcp/endpoint/json_rpc_envelope.h"
#include "mcp/json/json_value.h"
#include "mcp/stats/request_stats.h"

namespace Qorn::mcp {
namespace {

// Only tools/call is recorded with a tool name and a digest of its dumped arguments. Every other
// method is recorded with both fields empty, and a missing name reads as "".
void Record(const std::string& method, const VMCPJsonValue& params) {
  if (method != "tools/call") {
    RecordRequest(method, "", "");
    return;
  }
  RecordRequest(method, params["name"].asString(""), DigestOf(params["arguments"].dump()));
}

// A fresh empty object, used as the result of ping and of notifications that carry an id.
VMCPJsonValue EmptyResult() { return VMCPJsonValue::MakeObject(); }

// Returns Null when the request produces no reply. isNotification is set only
// once the request is known to be an object, so "not a JSON object" is always
// answered, even inside a batch.
VMCPJsonValue HandleRequest(const VMCPJsonValue& request,
                            const Tessel::StrongPtr<Qorn::ValuePool>& context,
                            bool& isNotification) {
  isNotification = false;
  if (request.kind() != VMCPJsonValue::Object) {
    return MakeError(VMCPJsonValue(), kInvalidRequest, "request is not a JSON object");
  }
  const VMCPJsonValue& id = request["id"];
  const std::string method = request["method"].asString("");
  const VMCPJsonValue& params = request["params"];
  // Notification status comes from the absence of "id", not from its value, so "id": null still
  // gets a reply.
  isNotification = !request.has("id");

  // A missing method reads as "" through the default. For a message without an id this error is
  // built but then dropped by the callers, because isNotification is already set.
  if (method.empty()) return MakeError(id, kInvalidRequest, "missing 'method'");

  // Recording comes after the method check, so requests without a method are not counted. Unknown
  // methods are counted.
  Record(method, params);

  if (method == "initialize") return MakeResult(id, internal::InitializeResult(params));
  // Any notifications/ method is accepted without action and is answered with an empty result only
  // when it carried an id.
  if (method.starts_with("notifications/")) {
    if (isNotification) return VMCPJsonValue();
    return MakeResult(id, EmptyResult());
  }
  if (method == "ping") return MakeResult(id, EmptyResult());
  if (method == "tools/list") return internal::ToolsList(id);
  if (method == "tools/call") return internal::ToolsCall(id, params, context);
  if (method == "resources/list") return internal::ResourcesList(id);
  if (method == "resources/read") return internal::ResourcesRead(id, params, context);
  // No templates are offered, so the list is always empty.
  if (method == "resources/templates/list") {
    VMCPJsonValue result = VMCPJsonValue::MakeObject();
    result["resourceTemplates"] = VMCPJsonValue::MakeArray();
    return MakeResult(id, result);
  }
  // The method name is echoed into the message, for example "unknown method 'foo'".
  return MakeError(id, kMethodNotFound, "unknown method '" + method + "'");
}

// Each element is handled on its own, so one bad entry gets its own error while the rest still
// run. Replies keep the batch order, and notifications leave no entry.
VMCPJsonValue HandleBatch(const VMCPJsonValue& batch,
                          const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  VMCPJsonValue replies = VMCPJsonValue::MakeArray();
  for (const VMCPJsonValue& request : batch.asArray()) {
    bool isNotification = false;
    VMCPJsonValue reply = HandleRequest(request, context, isNotification);
    if (!isNotification && reply.kind() != VMCPJsonValue::Null) replies.push_back(reply);
  }
  return replies;
}

}  // namespace

std::string HandleJsonRpc(const std::string& text, const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  std::string error;
  const VMCPJsonValue message = VMCPJsonValue::parse(text, &error);
  // No request could be read, so the error carries a null id.
  if (!error.empty()) {
    return MakeError(VMCPJsonValue(), kParseError, "parse error: " + error).dump();
  }

  if (message.kind() == VMCPJsonValue::Array) {
    // An empty array is answered with one invalid-request error, not with an empty array.
    if (message.asArray().empty()) {
      return MakeError(VMCPJsonValue(), kInvalidRequest, "empty batch").dump();
    }
    const VMCPJsonValue replies = HandleBatch(message, context);
    // A batch made only of notifications gets no reply at all, not "[]".
    return replies.asArray().empty() ? std::string() : replies.dump();
  }

  bool isNotification = false;
  const VMCPJsonValue reply = HandleRequest(message, context, isNotification);
  if (isNotification || reply.kind() == VMCPJsonValue::Null) return std::string();
  return reply.dump();
}

}  // namespace Qorn::mcp
