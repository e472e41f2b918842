/*
 * Tests WatchPage.Serve, which claims only the watch page's own paths and answers them on a scene
 * fixture with a hub. The fixture's Serve builds an httplib request, with a Host header unless the
 * host is empty. It records both whether the page took the request and the response it filled. A
 * page built with true as its last argument accepts only loopback hosts, and one built with false
 * accepts any host. Every answer, errors included, must carry the same set of security headers.
 */
#include "server/watch/watch_page.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

class WatchPageTest : public test::SceneTest {
 protected:
  struct Answer {
    bool served = false;
    httplib::Response response;
  };

  Answer Serve(const std::string& method, const std::string& path, const std::string& host = "127.0.0.1:8765") {
    httplib::Request request;
    request.method = method;
    request.path = path;
    // An empty host leaves the header out, for the case of a request without Host.
    if (!host.empty()) request.headers.emplace("Host", host);
    Answer answer;
    answer.served = page_.Serve(request, answer.response);
    return answer;
  }

  WatchHub hub_;
  // Uses hub_, so a test can record activity there and see it in the page's data.
  WatchPage page_{hub_, "", true};
};

TEST_F(WatchPageTest, ServesItsFilesAndDataOnlyByGetToALocalHost) {
  struct {
    const char* name;
    const char* method;
    const char* path;
    const char* host;
    int status;
    const char* content_type;  // a prefix of it
  } kCases[] = {
      {"the page", "GET", "/", "127.0.0.1:8765", 200, "text/html"},
      {"its script", "GET", "/watch/watch.js", "localhost:8765", 200, "application/javascript"},
      {"the layout library", "GET", "/watch/elk-worker.min.js", "[::1]:8765", 200, "application/javascript"},
      {"its data", "GET", "/watch/api/activity", "127.0.0.1", 200, "application/json"},
      {"an unknown file", "GET", "/watch/nothing.js", "127.0.0.1:8765", 404, "text/plain"},
      {"unknown data", "GET", "/watch/api/nothing", "127.0.0.1:8765", 404, "text/plain"},
      {"a write", "POST", "/watch/api/activity", "127.0.0.1:8765", 405, "text/plain"},
      // A page of another site whose name was rebound to this address.
      {"another host", "GET", "/", "attacker.example:8765", 403, "text/plain"},
      {"no Host at all", "GET", "/", "", 403, "text/plain"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Serve(c.method, c.path, c.host);
    // Each case in the table, errors included, is one the page claims as its own.
    EXPECT_TRUE(answer.served);
    EXPECT_EQ(answer.response.status, c.status);
    // A prefix match leaves room for a charset parameter after the type.
    EXPECT_EQ(answer.response.get_header_value("Content-Type").rfind(c.content_type, 0), 0u)
        << answer.response.get_header_value("Content-Type");
    // Whole: a loosening anywhere in it ('unsafe-inline', a wider source) must fail.
    EXPECT_EQ(answer.response.get_header_value("Content-Security-Policy"),
              "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; img-src 'self' data:; "
              "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    // Sniffing, referrers and caching are off for every answer, including 403, 404 and 405.
    EXPECT_EQ(answer.response.get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.response.get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(answer.response.get_header_value("Cache-Control"), "no-store");
  }
  // Paths outside the page are left unclaimed, so other handlers can take them.
  EXPECT_FALSE(Serve("POST", "/mcp").served) << "not the page's";
  EXPECT_FALSE(Serve("GET", "/favicon.ico").served);
}

// A server listening beyond loopback (with a token, as it warns otherwise)
// is reached by other names; the page then answers to any Host.
TEST_F(WatchPageTest, OffLoopbackThePageAnswersToAnyHost) {
  WatchPage open_page{hub_, "", false};
  // The empty host sends no Host header at all, and off loopback that is served too.
  for (const char* host : {"tesk.lab.example:8765", "10.0.0.7:8765", ""}) {
    SCOPED_TRACE(host);
    httplib::Request request;
    request.method = "GET";
    request.path = "/";
    if (*host) request.headers.emplace("Host", host);
    httplib::Response response;
    ASSERT_TRUE(open_page.Serve(request, response));
    EXPECT_EQ(response.status, 200);
  }
}

TEST_F(WatchPageTest, StatisticsAreNotReadBeforeTheAgentMadeACall) {
  // Before any call the stats path answers an empty object instead of the store's report.
  EXPECT_EQ(Serve("GET", "/watch/api/stats").response.body, "{}");
  hub_.activity().Begin("ping", "", "");
  // Once the hub's activity log has a call, the report with its totals is served.
  EXPECT_NE(Serve("GET", "/watch/api/stats").response.body.find("\"total_requests\""), std::string::npos);
}

}  // namespace
}  // namespace tesk::server
