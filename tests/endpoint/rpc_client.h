#pragma once

// Drives the endpoint the way an MCP client does: JSON-RPC text in, parsed
// reply out.

#include <gtest/gtest.h>

#include <string>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace Qorn::mcp::testing {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

inline VMCPJsonValue Parse(const std::string& text) {
  std::string error;
  VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "") << text;
  return value;
}

// The reply to a request text; a test failure when nothing came back.
inline VMCPJsonValue Send(const std::string& text, const Context& context = Context()) {
  const std::string reply = HandleJsonRpc(text, context);
  EXPECT_NE(reply, "") << "no reply to " << text;
  return Parse(reply);
}

inline VMCPJsonValue Request(const std::string& method, const VMCPJsonValue& params,
                             const Context& context = Context()) {
  VMCPJsonValue request = VMCPJsonValue::MakeObject();
  request["jsonrpc"] = "2.0";
  request["id"] = 1;
  request["method"] = method;
  request["params"] = params;
  return Send(request.dump(), context);
}

// The "result" of a tools/call.
inline VMCPJsonValue CallResult(const std::string& tool, const VMCPJsonValue& args,
                                const Context& context = Context()) {
  VMCPJsonValue params = VMCPJsonValue::MakeObject();
  params["name"] = tool;
  params["arguments"] = args;
  return Request("tools/call", params, context)["result"];
}

// The tool's own reply, read back from the text item of a tools/call.
inline VMCPJsonValue CallTool(const std::string& tool, const VMCPJsonValue& args,
                              const Context& context = Context()) {
  const VMCPJsonValue result = CallResult(tool, args, context);
  const auto& content = result["content"].asArray();
  if (content.empty()) {
    ADD_FAILURE() << "no content in the reply of " << tool;
    return VMCPJsonValue();
  }
  return Parse(content.back()["text"].asString(""));
}

inline VMCPJsonValue Object(std::initializer_list<std::pair<const std::string, VMCPJsonValue>> members) {
  return VMCPJsonValue(std::map<std::string, VMCPJsonValue>(members));
}

}  // namespace Qorn::mcp::testing
