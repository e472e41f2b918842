// tools/call wraps a tool's reply into MCP content: image items first, one
// text item with the rest, "isError" only for a failed tool.

#include <gtest/gtest.h>

#include <string>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/endpoint/tool_registry.h"
#include "tests/support/rpc_client.h"
#include "tests/support/test_provider.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

// Calls a provider tool that replies with the given JSON text and returns the
// tools/call result as text.
std::string ResultFor(const std::string& reply_text) {
  const VMCPJsonValue reply = Parse(reply_text);
  VMCPRegistry::Register("a", MakeProvider({"reply"}, [reply](const std::string&, const VMCPJsonValue&) {
    return reply;
  }));
  const std::string result = CallResult("reply", VMCPJsonValue::MakeObject()).dump();
  VMCPRegistry::Unregister("a");
  return result;
}

TEST(ToolCallTest, WrapsRepliesIntoContent) {
  struct {
    const char* reply;
    const char* result;
  } cases[] = {
      {R"({"success":true,"count":0})",
       R"({"content":[{"text":"{\"count\":0,\"success\":true}","type":"text"}]})"},
      {R"({"success":false,"error":"bad"})",
       R"({"content":[{"text":"{\"error\":\"bad\",\"success\":false}","type":"text"}],"isError":true})"},
      // No "success" counts as a success, and shows as null in the text.
      {R"({"value":1})", R"({"content":[{"text":"{\"success\":null,\"value\":1}","type":"text"}]})"},
      {"null", R"({"content":[{"text":"{\"success\":null}","type":"text"}]})"},
      // Only a JSON true or false decides.
      {R"({"success":"false"})", R"({"content":[{"text":"{\"success\":\"false\"}","type":"text"}]})"},
      {R"({"success":0})", R"({"content":[{"text":"{\"success\":0}","type":"text"}]})"},
      {"[1,2]", R"({"content":[{"text":"[1,2]","type":"text"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ResultFor(c.reply), c.result);
  }
}

TEST(ToolCallTest, ImagesBecomeImageItems) {
  struct {
    const char* reply;
    const char* result;
  } cases[] = {
      {R"({"success":true,"image":{"mimeType":"image/png","data":"iVBO","width":2}})",
       R"({"content":[{"data":"iVBO","mimeType":"image/png","type":"image"},)"
       R"({"text":"{\"image\":{\"mimeType\":\"image/png\",\"width\":2},\"success\":true}","type":"text"}]})"},
      // Walked in key order: "depth" before "image".
      {R"({"success":true,"image":{"mimeType":"image/png","data":"C"},"depth":{"mimeType":"image/png","data":"D","scale":2}})",
       R"({"content":[{"data":"D","mimeType":"image/png","type":"image"},{"data":"C","mimeType":"image/png","type":"image"},)"
       R"({"text":"{\"depth\":{\"mimeType\":\"image/png\",\"scale\":2},\"image\":{\"mimeType\":\"image/png\"},\"success\":true}","type":"text"}]})"},
      // Found in arrays too; an image's other members are kept but not walked.
      {R"({"success":true,"shots":[{"mimeType":"image/jpeg","data":"J","inner":{"mimeType":"x","data":"y"}}]})",
       R"({"content":[{"data":"J","mimeType":"image/jpeg","type":"image"},)"
       R"({"text":"{\"shots\":[{\"inner\":{\"data\":\"y\",\"mimeType\":\"x\"},\"mimeType\":\"image/jpeg\"}],\"success\":true}","type":"text"}]})"},
      // Not images: empty data, data that is not a string, no mime type.
      {R"({"success":true,"a":{"mimeType":"image/png","data":""},"b":{"mimeType":"image/png","data":7},"c":{"data":"x"}})",
       R"({"content":[{"text":"{\"a\":{\"data\":\"\",\"mimeType\":\"image/png\"},\"b\":{\"data\":7,\"mimeType\":\"image/png\"},)"
       R"(\"c\":{\"data\":\"x\"},\"success\":true}","type":"text"}]})"},
      // A failed reply keeps its image and is flagged.
      {R"({"success":false,"error":"e","image":{"mimeType":"image/png","data":"Z"}})",
       R"({"content":[{"data":"Z","mimeType":"image/png","type":"image"},)"
       R"({"text":"{\"error\":\"e\",\"image\":{\"mimeType\":\"image/png\"},\"success\":false}","type":"text"}],"isError":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ResultFor(c.reply), c.result);
  }
}

TEST(ToolCallTest, ReplyEnvelopeCarriesTheRequestId) {
  VMCPRegistry::Register("a", MakeProvider({"t"}, Answer("a")));
  EXPECT_EQ(HandleJsonRpc(R"({"id":"q7","method":"tools/call","params":{"name":"t"}})", Context()),
            R"({"id":"q7","jsonrpc":"2.0","result":{"content":[{"text":"{\"from\":\"a\",\"success\":true}","type":"text"}]}})");
  // Without an id the tool still runs; only the reply is dropped.
  auto counter = MakeProvider({"counted"}, Answer("b"));
  VMCPRegistry::Register("b", counter);
  EXPECT_EQ(HandleJsonRpc(R"({"method":"tools/call","params":{"name":"counted"}})", Context()), "");
  EXPECT_EQ(counter->calls, 1);
  VMCPRegistry::Unregister("a");
  VMCPRegistry::Unregister("b");
}

}  // namespace
}  // namespace Qorn::mcp::testing
