// The JSON-RPC framing of the endpoint: envelopes, batches, notifications and
// the protocol errors, checked on the exact reply text a client receives.

#include <gtest/gtest.h>

#include <string>

#include "mcp/endpoint/handle_json_rpc.h"
#include "tests/endpoint/golden.h"
#include "tests/support/rpc_client.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

// One request text and the exact reply text expected for it. An empty reply means nothing is sent
// back.
struct ReplyCase {
  std::string text;
  std::string reply;
};

// Whole reply strings are compared, so the member order and the lack of spaces are checked too.
// The expected members are alphabetical in every case.
void ExpectReplies(const std::vector<ReplyCase>& cases) {
  for (const ReplyCase& c : cases) {
    // Only the first 120 characters label a case, so the 600-bracket input does not flood the
    // failure output.
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(HandleJsonRpc(c.text, Context()), c.reply);
  }
}

TEST(JsonRpcTest, SingleRequests) {
  // A ping, and any "notifications/..." method that carries an id, answers with an empty result.
  // Params that are not an object are ignored.
  ExpectReplies({
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      // The version member is never read.
      {R"({"id":3,"method":"ping"})", R"({"id":3,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", R"({"id":3,"jsonrpc":"2.0","result":{}})"},
      // Ids are echoed as they came, whatever their type.
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"x-1","method":"ping"})", R"({"id":"x-1","jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":[1]},"method":"ping"})", R"({"id":{"b":[1]},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":2.5,"method":"ping","params":7})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":4,"method":"notifications/initialized"})", R"({"id":4,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":5,"method":"notifications/anything/else"})", R"({"id":5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":6,"method":"resources/templates/list"})",
       R"({"id":6,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
  });
}

TEST(JsonRpcTest, ProtocolErrors) {
  // While the text does not parse into an object, no id can be read, so these errors carry a null
  // id. Once an object is read, its id is echoed. An absent method, a non-string method and an
  // empty method all give the same "missing 'method'" error.
  ExpectReplies({
      {R"({"id":1,)",
       R"({"error":{"code":-32700,"message":"parse error: expected string key in object"},"id":null,"jsonrpc":"2.0"})"},
      {"", R"({"error":{"code":-32700,"message":"parse error: unexpected end of input"},"id":null,"jsonrpc":"2.0"})"},
      {std::string(600, '['),
       R"({"error":{"code":-32700,"message":"parse error: nesting too deep"},"id":null,"jsonrpc":"2.0"})"},
      {"[]", R"({"error":{"code":-32600,"message":"empty batch"},"id":null,"jsonrpc":"2.0"})"},
      {R"("ping")", R"({"error":{"code":-32600,"message":"request is not a JSON object"},"id":null,"jsonrpc":"2.0"})"},
      {"null", R"({"error":{"code":-32600,"message":"request is not a JSON object"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":7})", R"({"error":{"code":-32600,"message":"missing 'method'"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":5})", R"({"error":{"code":-32600,"message":"missing 'method'"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":7,"method":""})", R"({"error":{"code":-32600,"message":"missing 'method'"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"id":"a","method":"foo"})",
       R"({"error":{"code":-32601,"message":"unknown method 'foo'"},"id":"a","jsonrpc":"2.0"})"},
      // Methods compare byte for byte.
      {R"({"id":1,"method":"Ping"})",
       R"({"error":{"code":-32601,"message":"unknown method 'Ping'"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":1,"method":"tools/list "})",
       R"({"error":{"code":-32601,"message":"unknown method 'tools/list '"},"id":1,"jsonrpc":"2.0"})"},
  });
}

TEST(JsonRpcTest, NotificationsGetNoReply) {
  // The batch "[1]" shows that a non-object element is answered inside a batch array.
  ExpectReplies({
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {R"({"method":"notifications/initialized"})", ""},
      // Even a failure is not answered when the request has no id ...
      {R"({"method":"no/such/method"})", ""},
      {R"({"params":{}})", ""},
      // ... but a non-object is, because it cannot be known to be a notification.
      {"[1]", R"([{"error":{"code":-32600,"message":"request is not a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
  });
}

TEST(JsonRpcTest, Batches) {
  // A batch made only of notifications gives an empty reply, not an empty array. Otherwise replies
  // follow request order with notifications skipped, so the four elements here give three replies.
  ExpectReplies({
      {R"([{"method":"ping"},{"method":"notifications/initialized"}])", ""},
      {R"([{"id":1,"method":"ping"},{"method":"ping"},{"id":2,"method":"nope"},3])",
       R"([{"id":1,"jsonrpc":"2.0","result":{}},)"
       R"({"error":{"code":-32601,"message":"unknown method 'nope'"},"id":2,"jsonrpc":"2.0"},)"
       R"({"error":{"code":-32600,"message":"request is not a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
      // A nested batch is not a request.
      {R"([[{"id":1,"method":"ping"}]])",
       R"([{"error":{"code":-32600,"message":"request is not a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
  });
}

TEST(JsonRpcTest, InitializeAnswersASupportedVersion) {
  struct {
    const char* params;
    const char* version;
  } cases[] = {
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"1999-01-01"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-03-26 "})", "2025-06-18"},
      {R"({"protocolVersion":20250326})", "2025-06-18"},
      {R"({})", "2025-06-18"},
      {"null", "2025-06-18"},
  };
  // A version that is not matched exactly gets the same fallback version as an unknown one. This
  // covers a trailing space, a number, a missing member and null params.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const VMCPJsonValue reply =
        Send(std::string(R"({"id":1,"method":"initialize","params":)") + c.params + "}");
    const VMCPJsonValue& result = reply["result"];
    EXPECT_EQ(result["protocolVersion"].asString(""), c.version);
    EXPECT_EQ(result["serverInfo"].dump(), R"({"name":"tesk","version":"1.0"})");
    EXPECT_EQ(result["capabilities"].dump(),
              R"({"resources":{"listChanged":false,"subscribe":false},"tools":{"listChanged":true}})");
    // The four members are protocolVersion, serverInfo, capabilities and the instructions read by
    // the next test.
    EXPECT_EQ(result.asObject().size(), 4u);
  }
}

TEST(JsonRpcTest, InitializeWithoutParamsStillAnswers) {
  const VMCPJsonValue reply = Send(R"({"id":1,"method":"initialize"})");
  EXPECT_EQ(reply["result"]["protocolVersion"].asString(""), "2025-06-18");
}

TEST(JsonRpcTest, InstructionsAreTheAgentsGuide) {
  const std::string instructions =
      Send(R"({"id":1,"method":"initialize"})")["result"]["instructions"].asString("");
  // A change to the guide text needs the golden file changed with it.
  EXPECT_EQ(instructions, ReadGolden("instructions.txt"));
}

// Reads one method's counter through the mcp_stats tool, and a method never seen reads as 0. This
// read is itself a tools/call request, and that raises the tools/call count, so no case measures
// that method.
int CountOf(const std::string& method) {
  const VMCPJsonValue stats = CallTool("mcp_stats", VMCPJsonValue::MakeObject());
  return stats["by_method"][method].asInt(0);
}

TEST(JsonRpcTest, EveryRequestWithAMethodIsCounted) {
  struct {
    const char* text;
    const char* method;
    int added;
  } cases[] = {
      {R"({"method":"ping"})", "ping", 1},
      {R"({"id":1,"method":"counted/unknown"})", "counted/unknown", 1},
      {R"([{"method":"ping"},{"id":2,"method":"ping"}])", "ping", 2},
      {R"({"id":1,"method":""})", "", 0},
  };
  // Before and after are read on totals that other requests also raise, so only the difference is
  // checked. A batch adds one count per element, and an empty method adds none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const int before = CountOf(c.method);
    HandleJsonRpc(c.text, Context());
    EXPECT_EQ(CountOf(c.method), before + c.added);
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
