// The HTTP transport serving both protocol eras at once: the modern one for
// POSTs whose MCP-Protocol-Version names it, the legacy one for all others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/json/json_value.h"
#include "tests/server/http_test_server.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

constexpr char kMeta[] =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";

// Modern("tools/call", R"("name":"list_contexts")") gives
// {"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_contexts",<kMeta>}}. With
// no params the comma is left out, so params holds only _meta.
std::string Modern(const std::string& method, const std::string& params = "") {
  return R"({"jsonrpc":"2.0","id":5,"method":")" + method + R"(","params":{)" + params +
         (params.empty() ? "" : ",") + kMeta + "}}";
}

// These two headers put a POST in the modern era. Mcp-Method must agree with the body's method, or
// the server refuses with -32020.
httplib::Headers ModernHeaders(const std::string& method, const std::string& version = "2026-07-28") {
  return {{"MCP-Protocol-Version", version}, {"Mcp-Method", method}};
}

// One request and the reply it must get.
struct Exchange {
  const char* name;
  const char* method;
  httplib::Headers headers;
  std::string body;
  int status;
  int code;  // the JSON-RPC error code; 0 for a result, 1 for no JSON body at all
  // Whether a result comes in the modern era's shape (with resultType).
  bool modern_result = false;
};

TEST(HttpModernEraTest, BothErasAreServedOnOneEndpoint) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  httplib::Headers call_headers = ModernHeaders("tools/call");
  call_headers.emplace("Mcp-Name", "list_contexts");
  httplib::Headers read_headers = ModernHeaders("resources/read");
  // Mcp-Name is given in the wrapped Base64 form rather than as plain text, so this exchange
  // depends on the server decoding that header before it checks it against the body.
  read_headers.emplace("Mcp-Name", "=?base64?dGVzazovL2NvbnRleHRz?=");
  // Legacy pings succeed, but a modern ping gets 404 with -32601 like any unknown method. A modern
  // notification is accepted with 202 and no body. A header that disagrees with the body, an
  // unknown revision and a missing _meta each get their own 400 code. The modern era refuses GET
  // and DELETE with 405.
  const std::vector<Exchange> kExchanges = {
      {"modern discover", "POST", ModernHeaders("server/discover"), Modern("server/discover"), 200,
       0, true},
      {"modern tools/list", "POST", ModernHeaders("tools/list"), Modern("tools/list"), 200, 0, true},
      {"modern tools/call", "POST", call_headers, Modern("tools/call", R"("name":"list_contexts")"),
       200, 0, true},
      {"modern resources/read", "POST", read_headers,
       Modern("resources/read", R"("uri":"tesk://contexts")"), 200, 0, true},
      {"legacy ping without a version", "POST", {}, R"({"jsonrpc":"2.0","id":5,"method":"ping"})",
       200, 0, false},
      {"legacy ping under a legacy version", "POST", {{"MCP-Protocol-Version", "2025-06-18"}},
       R"({"jsonrpc":"2.0","id":5,"method":"ping"})", 200, 0, false},
      {"modern ping", "POST", ModernHeaders("ping"), Modern("ping"), 404, -32601},
      {"modern unknown method", "POST", ModernHeaders("nothing/here"), Modern("nothing/here"), 404,
       -32601},
      {"modern notification", "POST", ModernHeaders("notifications/cancelled"),
       R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", 202, 1},
      {"tools/call without Mcp-Name", "POST", ModernHeaders("tools/call"),
       Modern("tools/call", R"("name":"list_contexts")"), 400, -32020},
      {"Mcp-Method of another method", "POST", ModernHeaders("tools/list"), Modern("resources/list"),
       400, -32020},
      {"a revision this server does not speak", "POST", ModernHeaders("tools/list", "2027-01-01"),
       R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":{"_meta":{)"
       R"("io.modelcontextprotocol/protocolVersion":"2027-01-01",)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}}})",
       400, -32022},
      {"a modern header without _meta", "POST", ModernHeaders("tools/list"),
       R"({"jsonrpc":"2.0","id":5,"method":"tools/list"})", 400, -32602},
      // A version of neither era keeps the legacy refusal, never a modern code.
      {"a version of neither era", "POST", ModernHeaders("tools/list", "1999-01-01"),
       Modern("tools/list"), 400, -32600},
      {"no event stream in the modern era", "GET", ModernHeaders("GET"), "", 405, -32600},
      {"no session to end in the modern era", "DELETE", ModernHeaders("DELETE"), "", 405, -32600},
  };
  for (const Exchange& exchange : kExchanges) {
    SCOPED_TRACE(exchange.name);
    httplib::Request request;
    request.method = exchange.method;
    request.path = "/mcp";
    request.headers = exchange.headers;
    request.body = exchange.body;
    // GET and DELETE carry no body, so they are sent without a Content-Type.
    if (!exchange.body.empty()) request.set_header("Content-Type", "application/json");
    const httplib::Result result = server.Client()->send(request);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, exchange.status);
    // No exchange in either era may open a session.
    EXPECT_FALSE(result->has_header("Mcp-Session-Id"));
    // A code of 1 marks a reply with no JSON body at all, so the parse and code checks below are
    // skipped.
    if (exchange.code == 1) {
      EXPECT_EQ(result->body, "");
      continue;
    }
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    std::string error;
    const VMCPJsonValue reply = VMCPJsonValue::parse(result->body, &error);
    ASSERT_EQ(error, "") << result->body;
    if (exchange.code == 0) {
      EXPECT_TRUE(reply.has("result")) << result->body;
    } else {
      EXPECT_EQ(reply["error"]["code"].asInt(0), exchange.code) << result->body;
    }
    // An error reply has no result, so it always expects false here, which is why error exchanges
    // leave modern_result at its default. Legacy results must also lack resultType.
    EXPECT_EQ(reply["result"].has("resultType"), exchange.modern_result) << result->body;
  }
}

}  // namespace
}  // namespace tesk::server
