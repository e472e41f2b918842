/*
 * Builds JSON-RPC messages, passes them to HandleJsonRpc and parses the replies, recording each
 * problem as a gtest failure so the test goes on. The helpers build on one another: Send parses
 * the reply to a text, Request wraps a method and its params into a request and sends it,
 * CallResult sends a tools/call and keeps only its result, and CallTool parses the tool's own
 * reply out of that result. Parse is the single place where reply text becomes a value, so every
 * layer checks its JSON the same way.
 */
#include "tests/support/rpc_client.h"

#include <gtest/gtest.h>

#include <map>

#include "mcp/endpoint/handle_json_rpc.h"

namespace tesk::test {

VMCPJsonValue Object(std::initializer_list<std::pair<const std::string, VMCPJsonValue>> members) {
  // The pairs pass through std::map's list constructor, so a key written twice keeps its first
  // value and the members come out in key order.
  return VMCPJsonValue(std::map<std::string, VMCPJsonValue>(members));
}

VMCPJsonValue Parse(const std::string& text) {
  std::string error;
  VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  // Captures run to megabytes; the start of the text is enough to see what came.
  EXPECT_EQ(error, "") << text.substr(0, 2000);
  return value;
}

VMCPJsonValue Send(const std::string& text, const Context& context) {
  // A message that gets no reply, such as a notification, is flagged here before the empty text is
  // handed to Parse.
  const std::string reply = Qorn::mcp::HandleJsonRpc(text, context);
  EXPECT_NE(reply, "") << "no reply to " << text;
  return Parse(reply);
}

VMCPJsonValue Request(const std::string& method, const VMCPJsonValue& params, const Context& context) {
  VMCPJsonValue request = VMCPJsonValue::MakeObject();
  request["jsonrpc"] = "2.0";
  // Every request carries id 1, so replies cannot be told apart by id across calls.
  request["id"] = 1;
  request["method"] = method;
  request["params"] = params;
  return Send(request.dump(), context);
}

VMCPJsonValue CallResult(const std::string& tool, const VMCPJsonValue& args, const Context& context) {
  VMCPJsonValue params = VMCPJsonValue::MakeObject();
  params["name"] = tool;
  params["arguments"] = args;
  return Request("tools/call", params, context)["result"];
}

VMCPJsonValue CallTool(const std::string& tool, const VMCPJsonValue& args, const Context& context) {
  const VMCPJsonValue result = CallResult(tool, args, context);
  const auto& content = result["content"].asArray();
  // Returns a default value after the failure, so the caller's later checks fail on it rather than
  // index into an empty array.
  if (content.empty()) {
    ADD_FAILURE() << "no content in the reply of " << tool << ": " << result.dump();
    return VMCPJsonValue();
  }
  // Only the last content item is read; a result with several items yields the final item's text.
  const VMCPJsonValue reply = Parse(content.back()["text"].asString(""));
  // The endpoint's own rule: a reply without "success" counts as a success.
  EXPECT_EQ(result["isError"].asBool(false), !reply["success"].asBool(true))
      << result.dump().substr(0, 2000);
  return reply;
}

}  // namespace tesk::test
