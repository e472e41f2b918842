/*
 * Tests the layer in front of AnswerMessage that separates legacy requests from modern-era ones.
 * IsModernEraVersion accepts exact YYYY-MM-DD revisions from 2026-07-28 on. AnswerStdioMessage
 * hands anything without a version in params._meta to the given answering function unchanged, and
 * sends the rest down the modern path. AnswerModern checks _meta, optional HTTP headers and the
 * method, then maps faults to an HTTP status and JSON-RPC code, or forwards the request and adds
 * era members to the library's result. Legacy is passed as that answering function throughout, so
 * both sides of each comparison come from the same library.
 */
#include "server/protocol_era.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "mcp/json/json_value.h"
#include "server/message_handler.h"
#include "tesk/values/value_pool.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

// The real library behind the era layer, as both transports use it.
std::string Legacy(const std::string& text) {
  // Uses a default-constructed, empty pool pointer, the same way for every call, so legacy and
  // modern replies can be compared field by field.
  return AnswerMessage(text, Tessel::StrongPtr<Qorn::ValuePool>());
}

// EXPECT rather than ASSERT: a parse failure is reported, but the value is still returned so the
// caller's own checks run and show the body.
VMCPJsonValue Parse(const std::string& text) {
  std::string error;
  VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "") << text;
  return value;
}

constexpr char kVersionKey[] = "io.modelcontextprotocol/protocolVersion";
constexpr char kCapabilitiesKey[] = "io.modelcontextprotocol/clientCapabilities";

// An empty version or an empty capabilities text leaves that key out, which is how the refusal
// cases build requests missing one key; the comma appears only when both keys are present. For
// example, MetaOf("", "{}") gives "_meta":{"io.modelcontextprotocol/clientCapabilities":{}}, while
// MetaOf("2026-07-28") includes both keys.
std::string MetaOf(const std::string& version, const std::string& capabilities = "{}") {
  std::string meta = "\"_meta\":{";
  if (!version.empty()) meta += std::string("\"") + kVersionKey + "\":\"" + version + "\"";
  if (!version.empty() && !capabilities.empty()) meta += ",";
  if (!capabilities.empty()) meta += std::string("\"") + kCapabilitiesKey + "\":" + capabilities;
  return meta + "}";
}

// A request of the modern era: params (without braces) and the given _meta.
std::string Modern(const std::string& method, const std::string& params = "",
                   const std::string& meta = MetaOf("2026-07-28")) {
  // The id is always 7, which the refusal test expects echoed back. A comma separates params from
  // _meta only when params is non-empty. For example, Modern("ping") gives
  // {"jsonrpc":"2.0","id":7,"method":"ping","params":{"_meta":{...}}}.
  return R"({"jsonrpc":"2.0","id":7,"method":")" + method + R"(","params":{)" + params +
         (params.empty() ? "" : ",") + meta + "}}";
}

// The headers a well-behaved modern HTTP client sends with text.
ModernHeaders HeadersFor(const std::string& method, std::optional<std::string> name = std::nullopt,
                         const std::string& version = "2026-07-28") {
  // Members are, in order, the MCP-Protocol-Version value, Mcp-Method and Mcp-Name. A nullopt name
  // means no Mcp-Name header is sent, which tools/call and resources/read refuse.
  return {version, method, std::move(name)};
}

// Anything not in exact YYYY-MM-DD form is legacy: single-digit months, trailing characters,
// slashes, letters, an empty string and words such as "latest". So is any date before 2026-07-28.
TEST(IsModernEraVersionTest, DatesFromTheFirstModernRevisionOn) {
  const struct {
    const char* version;
    bool modern;
  } kCases[] = {
      {"2026-07-28", true},  {"2026-12-01", true},   {"2031-01-15", true},
      {"2025-11-25", false}, {"2025-06-18", false},  {"2024-11-05", false},
      {"2026-07-27", false}, {"", false},            {"2026-7-28", false},
      {"2026-07-28x", false}, {"2026/07/28", false}, {"latest", false},
      {"20a6-07-28", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(IsModernEraVersion(c.version), c.modern);
  }
}

// Whatever does not ask for the modern era reaches the library untouched and
// comes back byte for byte as the library answered it.
TEST(AnswerStdioMessageTest, LegacyMessagesPassUnchanged) {
  // Includes cases that only look modern: initialize with a modern _meta version, a _meta carrying
  // just a progress token, a _meta that is not an object, a batch, truncated JSON, and a
  // notification. Each must yield exactly what Legacy yields.
  const char* kCases[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
      // initialize always selects the legacy era, whatever its _meta says.
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
      // A _meta without a protocol version is a legacy client's progress token.
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_contexts",)"
      R"("_meta":{"progressToken":"p1"}}})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":"not an object"}})",
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","id":2,"method":"ping"}])",
      R"({"id":1,"method":"ping","params":{"_meta":{)",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(AnswerStdioMessage(text, Legacy), Legacy(text));
  }
}

TEST(AnswerStdioMessageTest, RequestsNamingAVersionInMetaAreModern) {
  // Only the modern path adds resultType "complete", so its presence proves the request was routed
  // there. ping is refused with -32601 (method not found) because the modern era drops it.
  const std::string reply = AnswerStdioMessage(Modern("tools/list"), Legacy);
  EXPECT_EQ(Parse(reply)["result"]["resultType"].asString(""), "complete") << reply;
  const std::string refused = AnswerStdioMessage(Modern("ping"), Legacy);
  EXPECT_EQ(Parse(refused)["error"]["code"].asInt(0), -32601) << refused;
  // A notification still gets no reply.
  EXPECT_EQ(AnswerStdioMessage(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{)" +
                                   MetaOf("2026-07-28") + "}}",
                               Legacy),
            "");
}

// Every refusal of the modern era, over stdio (no headers) and HTTP.
TEST(AnswerModernTest, RefusesMalformedRequestsWithTheModernCodes) {
  // A tool name that differs from the one in params.name, used to provoke the Mcp-Name mismatch.
  const std::string kWrongName = "describe_scene";
  const struct {
    const char* name;
    std::string text;
    // nullopt means the request came over stdio, so no headers are checked; HTTP cases supply
    // headers.
    std::optional<ModernHeaders> headers;  // nullopt: stdio
    int status;
    int code;
    // Only a substring is matched, so the message wording around it may change without breaking
    // the test.
    const char* message;  // a part of the error message
  } kCases[] = {
      {"no protocol version", Modern("tools/list", "", MetaOf("", "{}")), std::nullopt, 400, -32602,
       "missing required _meta key 'io.modelcontextprotocol/protocolVersion'"},
      {"a version that is no string", Modern("tools/list", "", R"("_meta":{")" +
                                                                     std::string(kVersionKey) +
                                                                     R"(":20260728})"),
       std::nullopt, 400, -32602, "protocolVersion"},
      {"no client capabilities", Modern("tools/list", "", MetaOf("2026-07-28", "")), std::nullopt,
       400, -32602, "missing required _meta key 'io.modelcontextprotocol/clientCapabilities'"},
      {"capabilities that are no object",
       Modern("tools/list", "", MetaOf("2026-07-28", "true")), std::nullopt, 400, -32602,
       "clientCapabilities"},
      {"a future revision", Modern("tools/list", "", MetaOf("2027-01-01")), std::nullopt, 400,
       -32022, "Unsupported protocol version"},
      {"a legacy revision in _meta", Modern("tools/list", "", MetaOf("2025-06-18")), std::nullopt,
       400, -32022, "Unsupported protocol version"},
      {"ping is gone", Modern("ping"), std::nullopt, 404, -32601,
       "method 'ping' is not part of protocol 2026-07-28"},
      {"logging/setLevel is gone", Modern("logging/setLevel", R"("level":"info")"), std::nullopt,
       404, -32601, "logging/setLevel"},
      {"initialize over HTTP", Modern("initialize"), HeadersFor("initialize"), 404, -32601,
       "method 'initialize' is not part of protocol 2026-07-28"},
      {"an unknown method, in the library's words", Modern("prompts/list"), std::nullopt, 404,
       -32601, "unknown method 'prompts/list'"},
      {"an unknown resource", Modern("resources/read", R"("uri":"tesk://nowhere")"), std::nullopt,
       200, -32602, "unknown resource 'tesk://nowhere' - see resources/list"},
      {"no Mcp-Method", Modern("tools/list"),
       ModernHeaders{"2026-07-28", std::nullopt, std::nullopt}, 400, -32020,
       "missing header Mcp-Method"},
      {"another Mcp-Method", Modern("tools/list"), HeadersFor("resources/list"), 400, -32020,
       "header Mcp-Method 'resources/list' does not match the method 'tools/list'"},
      {"header and _meta versions differ", Modern("tools/list", "", MetaOf("2026-07-28")),
       HeadersFor("tools/list", std::nullopt, "2027-01-01"), 400, -32020,
       "header MCP-Protocol-Version '2027-01-01' does not match"},
      {"a future revision over HTTP", Modern("tools/list", "", MetaOf("2027-01-01")),
       HeadersFor("tools/list", std::nullopt, "2027-01-01"), 400, -32022,
       "Unsupported protocol version"},
      {"a modern header but no _meta", R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})",
       HeadersFor("tools/list"), 400, -32602, "protocolVersion"},
      {"tools/call without Mcp-Name", Modern("tools/call", R"("name":"list_contexts")"),
       HeadersFor("tools/call"), 400, -32020, "missing header Mcp-Name"},
      {"tools/call naming another tool", Modern("tools/call", R"("name":"list_contexts")"),
       HeadersFor("tools/call", kWrongName), 400, -32020,
       "header Mcp-Name 'describe_scene' does not match params.name 'list_contexts'"},
      {"resources/read naming another uri", Modern("resources/read", R"("uri":"tesk://scene")"),
       HeadersFor("resources/read", "=?base64?dGVzazovL29iamVjdHM=?="), 400, -32020,
       "header Mcp-Name 'tesk://objects' does not match params.uri 'tesk://scene'"},
      {"an Mcp-Name that is not Base64", Modern("tools/call", R"("name":"list_contexts")"),
       HeadersFor("tools/call", "=?base64?***?="), 400, -32020, "not valid"},
      {"a batch", "[" + Modern("tools/list") + "]", HeadersFor("tools/list"), 400, -32600,
       "batches are not part of protocol 2026-07-28"},
      {"text that does not parse", "{\"id\":7,", HeadersFor("tools/list"), 400, -32700,
       "parse error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A null headers pointer is how AnswerModern is told there is no HTTP layer.
    const ModernReply reply = AnswerModern(c.text, c.headers ? &*c.headers : nullptr, Legacy);
    EXPECT_EQ(reply.http_status, c.status);
    const VMCPJsonValue body = Parse(reply.body);
    EXPECT_EQ(body["error"]["code"].asInt(0), c.code) << reply.body;
    EXPECT_NE(body["error"]["message"].asString("").find(c.message), std::string::npos)
        << reply.body;
    // An error reply must never also carry a result member.
    EXPECT_FALSE(body.has("result")) << reply.body;
    // Parse errors (-32700) and batch refusals (-32600) come from text that never yielded one
    // request, so there is no id to echo. Every other refusal must echo id 7.
    const bool parsed_request = c.code != -32700 && c.code != -32600;
    if (parsed_request) {
      EXPECT_EQ(body["id"].asInt(0), 7) << reply.body;
    }
    // Dual-era clients fall back to initialize on anything but the modern
    // codes; a modern code for a legacy-shaped fault would strand them.
    if (c.code <= -32020 && c.code >= -32022) {
      EXPECT_EQ(c.status, 400);
    }
  }
}

TEST(AnswerModernTest, UnsupportedVersionListsWhatIsSupported) {
  // The error data names the requested revision and lists the supported ones, the modern revision
  // first, then the legacy revisions newest first.
  const ModernReply reply = AnswerModern(Modern("tools/list", "", MetaOf("2030-01-01")), nullptr,
                                         Legacy);
  EXPECT_EQ(Parse(reply.body)["error"]["data"].dump(),
            R"({"requested":"2030-01-01","supported":["2026-07-28","2025-06-18","2025-03-26","2024-11-05"]})");
}

// Mcp-Method and Mcp-Name may arrive as "=?base64?...?=" encoded words. They must be decoded
// before they are matched against the body's method, params.name or params.uri, and then served
// with 200 and a complete result.
TEST(AnswerModernTest, WellFormedHttpRequestsAreServed) {
  const struct {
    const char* name;
    std::string text;
    ModernHeaders headers;
  } kCases[] = {
      {"tools/list", Modern("tools/list"), HeadersFor("tools/list")},
      {"tools/call", Modern("tools/call", R"("name":"list_contexts")"),
       HeadersFor("tools/call", "list_contexts")},
      {"tools/call, name in Base64", Modern("tools/call", R"("name":"list_contexts")"),
       HeadersFor("tools/call", "=?base64?bGlzdF9jb250ZXh0cw==?=")},
      {"resources/read, uri in Base64", Modern("resources/read", R"("uri":"tesk://scene")"),
       HeadersFor("resources/read", "=?base64?dGVzazovL3NjZW5l?=")},
      {"server/discover", Modern("server/discover"), HeadersFor("server/discover")},
      {"Mcp-Method in Base64", Modern("tools/list"), HeadersFor("=?base64?dG9vbHMvbGlzdA==?=")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ModernReply reply = AnswerModern(c.text, &c.headers, Legacy);
    EXPECT_EQ(reply.http_status, 200);
    EXPECT_EQ(Parse(reply.body)["result"]["resultType"].asString(""), "complete") << reply.body;
  }
}

// A notification is accepted with HTTP 202 and an empty body, even when it carries a valid _meta
// and headers.
TEST(AnswerModernTest, NotificationsAreAcceptedWithoutAReply) {
  const std::string text = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{)" +
                           MetaOf("2026-07-28") + R"(,"requestId":3}})";
  const ModernHeaders headers = HeadersFor("notifications/cancelled");
  const ModernReply reply = AnswerModern(text, &headers, Legacy);
  EXPECT_EQ(reply.http_status, 202);
  EXPECT_EQ(reply.body, "");
}

// A modern result is the library's result with the era's members added, and
// nothing of the library's changed.
TEST(AnswerModernTest, ResultsAreTheLibrarysWithTheEraMembersAdded) {
  // Every modern result gains resultType and _meta. Listings and resource reads also gain the
  // caching members ttlMs and cacheScope; tool calls do not.
  const std::set<std::string> kEveryResult = {"resultType", "_meta"};
  const std::set<std::string> kCacheable = {"resultType", "_meta", "ttlMs", "cacheScope"};
  const struct {
    const char* method;
    const char* params;
    std::set<std::string> added;
  } kCases[] = {
      {"tools/list", "", kCacheable},
      {"resources/list", "", kCacheable},
      {"resources/templates/list", "", kCacheable},
      {"resources/read", R"("uri":"tesk://creators")", kCacheable},
      {"tools/call", R"("name":"list_creators","arguments":{"category":"Display"})", kEveryResult},
      {"tools/call", R"("name":"describe_object","arguments":{"object":"nothing"})", kEveryResult},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const std::string legacy_text = R"({"jsonrpc":"2.0","id":7,"method":")" +
                                    std::string(c.method) + R"(","params":{)" + c.params + "}}";
    const VMCPJsonValue legacy = Parse(Legacy(legacy_text))["result"];
    const VMCPJsonValue modern =
        Parse(AnswerModern(Modern(c.method, c.params), nullptr, Legacy).body)["result"];
    std::set<std::string> added;
    // Keys shared with the legacy result must serialize identically; keys only the modern result
    // has are collected as the added set.
    for (const auto& [key, value] : modern.asObject()) {
      if (!legacy.has(key)) {
        added.insert(key);
      } else {
        EXPECT_EQ(value.dump(), legacy[key].dump()) << key;
      }
    }
    EXPECT_EQ(added, c.added);
    // The size check also catches a legacy key that the modern result dropped, which the added-set
    // comparison alone would miss.
    EXPECT_EQ(modern.asObject().size(), legacy.asObject().size() + c.added.size());
    EXPECT_EQ(modern["resultType"].asString(""), "complete");
    // Every modern result names the server in _meta rather than in a top-level serverInfo.
    EXPECT_EQ(modern["_meta"]["io.modelcontextprotocol/serverInfo"].dump(),
              R"({"name":"tesk","version":"1.0"})");
    if (c.added.count("ttlMs")) {
      // Cacheable results are marked as not reusable (ttlMs 0) and private to the client.
      EXPECT_EQ(modern["ttlMs"].dump(), "0");
      EXPECT_EQ(modern["cacheScope"].asString(""), "private");
    }
  }
}

// server/discover must match initialize's instructions and server info, with serverInfo moved into
// _meta. It also lists the supported revisions and drops protocolVersion and any notification
// capabilities.
TEST(AnswerModernTest, DiscoverDescribesTheServerLikeInitialize) {
  const VMCPJsonValue initialize = Parse(Legacy(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"))
                                       ["result"];
  const ModernReply reply = AnswerModern(Modern("server/discover"), nullptr, Legacy);
  ASSERT_EQ(reply.http_status, 200);
  const VMCPJsonValue discover = Parse(reply.body);
  EXPECT_EQ(discover["id"].asInt(0), 7);
  const VMCPJsonValue& result = discover["result"];
  EXPECT_EQ(result["supportedVersions"].dump(),
            R"(["2026-07-28","2025-06-18","2025-03-26","2024-11-05"])");
  EXPECT_EQ(result["instructions"].dump(), initialize["instructions"].dump());
  EXPECT_EQ(result["_meta"]["io.modelcontextprotocol/serverInfo"].dump(),
            initialize["serverInfo"].dump());
  // The same features, without the notifications only a subscription could carry.
  EXPECT_EQ(result["capabilities"].dump(), R"({"resources":{},"tools":{}})");
  EXPECT_EQ(result["resultType"].asString(""), "complete");
  EXPECT_EQ(result["ttlMs"].dump(), "0");
  EXPECT_EQ(result["cacheScope"].asString(""), "private");
  EXPECT_FALSE(result.has("protocolVersion"));
  EXPECT_FALSE(result.has("serverInfo"));
}

TEST(AnswerModernTest, DiscoverIsCountedInTheStatistics) {
  // Reads the counters through the mcp_stats tool: the last content item's text is itself JSON,
  // with per-method counts under by_method.
  const auto discovers = [] {
    const VMCPJsonValue stats = Parse(Legacy(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mcp_stats"}})"));
    return Parse(stats["result"]["content"].asArray().back()["text"].asString(""))["by_method"]
        ["server/discover"]
            .asInt(0);
  };
  // Compares against a count read first, since the counter may already include server/discover
  // calls made earlier in the same process.
  const int before = discovers();
  AnswerModern(Modern("server/discover"), nullptr, Legacy);
  EXPECT_EQ(discovers(), before + 1);
}

}  // namespace
}  // namespace tesk::server
