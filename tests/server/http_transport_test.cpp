/*
 * Tests HttpTransport over real loopback connections, each test building its own HttpTestServer so
 * settings such as a bearer token, body limit or timeouts apply to that test only. Most cases are
 * rows of a table: Send turns a row into an httplib request, and RunExchanges checks its status
 * and body, and the headers that every reply must or must not carry. ExpectRefusalBody fixes the
 * shape shared by every JSON-RPC refusal. RawExchange and CountOf work on raw socket bytes for
 * requests httplib would never form, such as a body that is itself a request or headers that never
 * end.
 */
#include "server/http_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "mcp/endpoint/protocol_versions.h"
#include "mcp/json/json_value.h"
#include "tests/server/http_test_server.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

// Replies are compared byte for byte, so kPong fixes the exact text and key order the endpoint
// must write for the ping with id 1.
constexpr char kPing[] = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
constexpr char kPong[] = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// One request and the reply it must get; the two tables below are lists of these, each row named
// so a failure says which case it was.
struct Exchange {
  const char* name;
  const char* method;
  const char* path;
  httplib::Headers headers;
  std::string body;
  int status;
  const char* reply;  // nullptr: any body with the shape checked below
};

// Builds the request by hand so any method, path and headers can be sent, including methods
// httplib's helpers do not offer; each call takes a fresh client with bounded waits.
httplib::Result Send(const HttpTestServer& server, const Exchange& exchange) {
  httplib::Request request;
  request.method = exchange.method;
  request.path = exchange.path;
  request.headers = exchange.headers;
  request.body = exchange.body;
  // Only rows with a body get a Content-Type, so the GET and DELETE rows arrive with none.
  if (!exchange.body.empty()) request.set_header("Content-Type", "application/json");
  return server.Client()->send(request);
}

// A refusal carries a JSON-RPC error without id; its code and message say why.
void ExpectRefusalBody(const std::string& body) {
  // ASSERT here returns only from this helper, so the caller's later checks on the same reply
  // still run.
  std::string error;
  const VMCPJsonValue reply = VMCPJsonValue::parse(body, &error);
  ASSERT_EQ(error, "") << body;
  // The kind check and has() together require an id member that is present and explicitly null,
  // rather than merely missing.
  EXPECT_EQ(reply["id"].kind(), VMCPJsonValue::Null) << body;
  EXPECT_TRUE(reply.has("id")) << body;
  // -32600 is the JSON-RPC code for an invalid request; it is used for every HTTP-level refusal,
  // whatever the status.
  EXPECT_EQ(reply["error"]["code"].asNumber(0), -32600) << body;
  EXPECT_FALSE(reply["error"]["message"].asString("").empty()) << body;
}

// SCOPED_TRACE tags every failure with the row's name; an ASSERT failure ends this call, so rows
// after a connection failure are not sent.
void RunExchanges(const HttpTestServer& server, const std::vector<Exchange>& exchanges) {
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    const httplib::Result result = Send(server, exchange);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, exchange.status);
    // An empty reply string, as in the 202 rows, requires an empty body; nullptr means any refusal
    // of the checked shape.
    if (exchange.reply != nullptr) {
      EXPECT_EQ(result->body, exchange.reply);
    } else {
      ExpectRefusalBody(result->body);
    }
    // Content-Type is only required when there is a body, which exempts the 202 replies to
    // notifications.
    if (!result->body.empty()) {
      EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    }
    // No reply, success or refusal, may hand out a session id.
    EXPECT_FALSE(result->has_header("Mcp-Session-Id"));
  }
}

TEST(HttpTransportTest, AnswersPostsAndRefusesWhatItDoesNotServe) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  // The lowercase header row shows the version header is found whatever its case. The look-alike
  // Origin row shows a host that merely begins with localhost is refused, so the check is on the
  // whole host. The GET to / gets 403, not 404, so the Origin check comes before the path check.
  RunExchanges(server, {
      {"ping round trip", "POST", "/mcp", {}, kPing, 200, kPong},
      {"a notification is accepted without a body", "POST", "/mcp", {},
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 202, ""},
      {"a batch of notifications likewise", "POST", "/mcp", {},
       R"([{"method":"notifications/initialized"},{"method":"notifications/cancelled"}])", 202, ""},
      {"a batch with a request gets an array", "POST", "/mcp", {},
       R"([{"method":"notifications/initialized"},{"jsonrpc":"2.0","id":1,"method":"ping"}])", 200,
       R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
      {"supported protocol version", "POST", "/mcp", {{"MCP-Protocol-Version", "2025-06-18"}}, kPing,
       200, kPong},
      {"the SDK's newest version", "POST", "/mcp", {{"mcp-protocol-version", "2025-11-25"}}, kPing,
       200, kPong},
      {"oldest version", "POST", "/mcp", {{"MCP-Protocol-Version", "2024-11-05"}}, kPing, 200, kPong},
      {"unsupported protocol version", "POST", "/mcp", {{"MCP-Protocol-Version", "1999-01-01"}},
       kPing, 400, nullptr},
      {"a version of another form", "POST", "/mcp", {{"MCP-Protocol-Version", "2025-06-18x"}}, kPing,
       400, nullptr},
      {"a local page", "POST", "/mcp", {{"Origin", "http://localhost:6274"}}, kPing, 200, kPong},
      {"a foreign page", "POST", "/mcp", {{"Origin", "https://evil.example"}}, kPing, 403, nullptr},
      {"a look-alike page", "POST", "/mcp", {{"Origin", "http://localhost.evil.example"}}, kPing, 403,
       nullptr},
      {"a foreign page on another path", "GET", "/", {{"Origin", "https://evil.example"}}, "", 403,
       nullptr},
      {"no event stream", "GET", "/mcp", {{"Accept", "text/event-stream"}}, "", 405, nullptr},
      {"no sessions to end", "DELETE", "/mcp", {{"Mcp-Session-Id", "abc"}}, "", 405, nullptr},
      {"PUT", "PUT", "/mcp", {}, kPing, 405, nullptr},
      {"another path", "POST", "/other", {}, kPing, 404, nullptr},
  });
}

// The header check and initialize share the endpoint's version list: every
// version the endpoint answers with passes, and the refusal names them all
// after the SDK's newest.
TEST(HttpTransportTest, ProtocolVersionsAreTheEndpointsOwn) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  // Every version in the endpoint's own list must pass the header check, so adding one there needs
  // no change here.
  for (const char* version : Qorn::mcp::kProtocolVersions) {
    SCOPED_TRACE(version);
    const httplib::Result result =
        server.Client()->Post("/mcp", {{"MCP-Protocol-Version", version}}, kPing, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, kPong);
  }
  const httplib::Result refused =
      server.Client()->Post("/mcp", {{"MCP-Protocol-Version", "1999-01-01"}}, kPing, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // The exact text pins the message, the order of the versions (newest first) and the key order;
  // because the message names every supported version, adding one to kProtocolVersions means
  // updating this expected body.
  EXPECT_EQ(refused->body,
            R"({"error":{"code":-32600,"message":"unsupported MCP-Protocol-Version '1999-01-01'; )"
            R"(supported: 2025-11-25, 2025-06-18, 2025-03-26, 2024-11-05"},"id":null,"jsonrpc":"2.0"})");
}

TEST(HttpTransportTest, MethodRefusalsNameTheMethodToUse) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  const httplib::Result result = server.Client()->Get("/mcp");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 405);
  // A 405 must name POST as the method to use.
  EXPECT_EQ(result->get_header_value("Allow"), "POST");
}

TEST(HttpTransportTest, MalformedJsonIsAProtocolErrorNotAFailure) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  // Text that is no JSON at all is a parse error; JSON that is no request
  // (an empty batch) an invalid request.
  const struct {
    const char* body;
    int code;
  } kCases[] = {{"{\"id\":1,", -32700}, {"not json", -32700}, {"", -32700}, {"[]", -32600}};
  for (const auto& [body, expected_code] : kCases) {
    SCOPED_TRACE(body);
    const httplib::Result result = server.Client()->Post("/mcp", body, "application/json");
    ASSERT_TRUE(result);
    // A malformed message is a JSON-RPC error inside a 200 reply, not an HTTP failure.
    EXPECT_EQ(result->status, 200);
    std::string error;
    const VMCPJsonValue reply = VMCPJsonValue::parse(result->body, &error);
    ASSERT_EQ(error, "") << result->body;
    EXPECT_EQ(reply["error"]["code"].asNumber(0), expected_code) << result->body;
  }
  // And the server still answers.
  const httplib::Result after = server.Client()->Post("/mcp", kPing, "application/json");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, kPong);
}

TEST(HttpTransportTest, BearerTokenIsRequiredWhenSet) {
  HttpSettings settings;
  settings.bearer_token = "s3cret-token";
  HttpTestServer server(settings);
  ASSERT_TRUE(server.bound());
  // The token must match exactly, case included, and must follow the Bearer scheme. With the right
  // token, GET is still 405 and a foreign Origin still gets 403, so the token only replaces the
  // 401 and lifts no other rule.
  RunExchanges(server, {
      {"no token", "POST", "/mcp", {}, kPing, 401, nullptr},
      {"wrong token", "POST", "/mcp", {{"Authorization", "Bearer s3cret-tokeN"}}, kPing, 401, nullptr},
      {"token without scheme", "POST", "/mcp", {{"Authorization", "s3cret-token"}}, kPing, 401,
       nullptr},
      {"basic scheme", "POST", "/mcp", {{"Authorization", "Basic s3cret-token"}}, kPing, 401, nullptr},
      // The watch page's session cookie opens the page, never the protocol.
      {"a watch page's session cookie", "POST", "/mcp",
       {{"Cookie", "tesk_watch_0a1b2c3d=00112233445566778899aabbccddeeff"}}, kPing, 401, nullptr},
      {"right token", "POST", "/mcp", {{"Authorization", "Bearer s3cret-token"}}, kPing, 200, kPong},
      {"right token, GET still refused", "GET", "/mcp", {{"Authorization", "Bearer s3cret-token"}}, "",
       405, nullptr},
      {"a foreign page is refused even with the token", "POST", "/mcp",
       {{"Authorization", "Bearer s3cret-token"}, {"Origin", "http://evil.example"}}, kPing, 403,
       nullptr},
  });
  // A refusal for a missing token must say Bearer in WWW-Authenticate, and its body must not echo
  // the configured token.
  const httplib::Result refused = server.Client()->Post("/mcp", kPing, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("WWW-Authenticate"), "Bearer");
  EXPECT_EQ(refused->body.find("s3cret-token"), std::string::npos);
}

TEST(HttpTransportTest, BodiesOverTheLimitAreRefused) {
  HttpSettings settings;
  settings.max_body_bytes = 1024;
  HttpTestServer server(settings);
  ASSERT_TRUE(server.bound());
  // Padding inside the JSON text: a valid message of exactly the given size.
  auto ping_of_size = [](size_t size) {
    std::string body = kPing;
    body.insert(1, size - body.size(), ' ');
    return body;
  };
  // 1024 passing and 1025 refused shows the limit includes its own value; 1 << 20 is a mebibyte.
  RunExchanges(server, {
      {"exactly at the limit", "POST", "/mcp", {}, ping_of_size(1024), 200, kPong},
      {"one byte over", "POST", "/mcp", {}, ping_of_size(1025), 413, nullptr},
      {"far over", "POST", "/mcp", {}, ping_of_size(1 << 20), 413, nullptr},
  });
}

// Raw bytes, for what a well-behaved client never sends. Reads until the
// server closes the connection; waits are bounded.
std::string RawExchange(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bounds each recv to 20 seconds, so a server that never closes ends the read with an error
  // rather than hanging the test.
  timeval timeout = {20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<size_t>(n));
    // The marker lets callers tell a timeout or error from a close; an empty result means connect
    // or send failed.
    if (n < 0) received += "<no close: recv failed or timed out>";
  }
  ::close(fd);
  return received;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Advancing one past each match counts overlapping matches too: CountOf("aaa", "aa") is 2.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(HttpTransportTest, UnreadBodyOfARefusalIsNeverTakenForARequest) {
  HttpSettings settings;
  // A one-second keep-alive closes the idle connection soon after the reply, so RawExchange
  // returns without waiting out its own 20 seconds.
  settings.keep_alive_timeout = std::chrono::seconds(1);
  HttpTestServer server(settings);
  ASSERT_TRUE(server.bound());
  // The refused body is itself a complete HTTP request; were it read as the
  // next request on this connection it would be answered with 200.
  const std::string smuggled =
      "POST /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 39\r\n\r\n" + std::string(kPing);
  // The outer request is refused for its Origin, and its Content-Length covers the whole inner
  // request, so those bytes are its body, unread by the refusal.
  const std::string refused = "POST /mcp HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.example\r\n"
                              "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
                              smuggled;
  const std::string received = RawExchange(server.port(), refused);
  // The reply must start with the 403, and exactly one status line may come back: the body never
  // became a request.
  EXPECT_EQ(received.rfind("HTTP/1.1 403", 0), 0u) << received;
  EXPECT_EQ(CountOf(received, "HTTP/1.1 "), 1u) << received;
}

TEST(HttpTransportTest, SlowClientIsDisconnected) {
  HttpSettings settings;
  settings.read_timeout = std::chrono::seconds(1);
  settings.keep_alive_timeout = std::chrono::seconds(1);
  HttpTestServer server(settings);
  ASSERT_TRUE(server.bound());
  // Headers that never end: the server must give up rather than wait forever.
  const std::string received = RawExchange(server.port(), "POST /mcp HTTP/1.1\r\nHost: x\r\n");
  // No marker means the server closed within RawExchange's 20 seconds, well past its 1-second read
  // timeout; no 200 means the partial request was never served.
  EXPECT_EQ(received.find("<no close"), std::string::npos) << received;
  EXPECT_EQ(received.find("200 OK"), std::string::npos) << received;
}

// A busy client keeps its connection: the server does not announce a close
// after a handful of requests and make the client connect again.
TEST(HttpTransportTest, OneKeepAliveConnectionCarriesManyRequests) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  const auto client = server.Client();
  // The client reuses its one connection for all 20 requests; a Connection: close on any reply
  // would force a reconnect.
  client->set_keep_alive(true);
  for (int i = 1; i <= 20; ++i) {
    const httplib::Result result = client->Post("/mcp", kPing, "application/json");
    ASSERT_TRUE(result && result->status == 200) << "request " << i;
    EXPECT_NE(result->get_header_value("Connection"), "close") << "closed after request " << i;
  }
}

TEST(HttpTransportTest, ClientsOnSeveralThreadsEachGetTheirOwnReplies) {
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  constexpr int kClients = 4;
  constexpr int kRequestsEach = 25;
  std::atomic<int> wrong_replies{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const auto client = server.Client();
      for (int i = 0; i < kRequestsEach; ++i) {
        // Ids c*1000+i are distinct across threads because i stays below 25, so a reply meant for
        // another client shows a different id.
        const std::string id = std::to_string(c * 1000 + i);
        const httplib::Result result = client->Post(
            "/mcp", R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})", "application/json");
        if (!result || result->status != 200 ||
            result->body != R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})") {
          // Mismatches are counted rather than asserted inside the threads, and judged once on the
          // main thread after all have joined.
          ++wrong_replies;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong_replies.load(), 0);
}

TEST(HttpTransportTest, StopBeforeServeIsNotLost) {
  // The handler returning an empty string is never reached; only Bind, Stop and Serve are
  // exercised.
  HttpTransport transport({}, [](const std::string&) { return std::string(); });
  std::string error;
  ASSERT_TRUE(transport.Bind(error)) << error;
  transport.Stop();
  // Would serve forever if the stop had been dropped; a second Stop then
  // ends it so the test fails instead of hanging.
  auto serving = std::async(std::launch::async, [&] { transport.Serve(); });
  // If Serve has not returned within 10 seconds, the earlier Stop was lost.
  const bool returned = serving.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The second Stop lets Serve return, which the destructor of a std::async future waits for;
  // without it, a failure would hang instead of being reported.
  if (!returned) transport.Stop();
  EXPECT_TRUE(returned) << "Serve ignored the Stop that came before it";
}

TEST(HttpTransportTest, BindFailsClearlyWhenThePortIsTaken) {
  HttpTestServer first;
  ASSERT_TRUE(first.bound());
  HttpSettings settings;
  // Asks for the port the first server already holds, with the default host, which the expected
  // message shows as 127.0.0.1.
  settings.port = first.port();
  HttpTransport second(settings, [](const std::string&) { return std::string(); });
  std::string error;
  EXPECT_FALSE(second.Bind(error));
  // rfind at position 0 is a prefix check, so the message must start with the host and port that
  // could not be had.
  EXPECT_EQ(error.rfind("cannot listen on 127.0.0.1:" + std::to_string(first.port()), 0), 0u) << error;
}

// OAuth clients that meet the 401 look for an authorization server; they are
// told in plain words that there is none and how to send the token instead.
TEST(HttpTransportTest, OAuthDiscoveryPathsExplainTheStaticToken) {
  HttpSettings settings;
  settings.bearer_token = "s3cret-token";
  HttpTestServer with_token(settings);
  HttpTestServer without_token;
  ASSERT_TRUE(with_token.bound() && without_token.bound());
  const struct {
    const char* method;
    const char* path;
  } kPaths[] = {
      {"GET", "/.well-known/oauth-protected-resource"},
      {"GET", "/.well-known/oauth-protected-resource/mcp"},
      {"GET", "/.well-known/oauth-authorization-server"},
      {"GET", "/.well-known/openid-configuration"},
      {"POST", "/register"},
  };
  // Each discovery path goes to both servers. The one with a token answers with a plain-text 404
  // that explains the static token and how to send it, and never echoes the token itself; the one
  // without a token says none is needed.
  for (const auto& path : kPaths) {
    SCOPED_TRACE(std::string(path.method) + " " + path.path);
    httplib::Request request;
    request.method = path.method;
    request.path = path.path;
    const httplib::Result told = with_token.Client()->send(request);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->status, 404);
    EXPECT_EQ(told->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_NE(told->body.find("static bearer token"), std::string::npos) << told->body;
    EXPECT_NE(told->body.find("'Authorization: Bearer <token>'"), std::string::npos) << told->body;
    EXPECT_NE(told->body.find("--header"), std::string::npos) << told->body;
    EXPECT_EQ(told->body.find("s3cret-token"), std::string::npos) << told->body;
    const httplib::Result open = without_token.Client()->send(request);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->status, 404);
    EXPECT_NE(open->body.find("needs no token"), std::string::npos) << open->body;
  }
  // Other paths keep their JSON-RPC refusal.
  const httplib::Result other = with_token.Client()->Get("/.well-known/something-else");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  ExpectRefusalBody(other->body);
}

}  // namespace
}  // namespace tesk::server
