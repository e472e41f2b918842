/*
 * Tests PageAccess, which judges each httplib request to the watch page and may fill in the
 * response. With an empty token every request is allowed. With a token, a browser enters once
 * through a one-time key in the query, is redirected and gets a session cookie. Scripts instead
 * send the token in an Authorization header. The helpers build GET requests with an optional key
 * or header and return only the verdict, copying the response out on request.
 */
#include "server/watch/page_access.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>

namespace tesk::server {
namespace {

// The tests check that this token never appears in the entry query or in the cookie.
constexpr char kToken[] = "the-bearer-token-1234";

httplib::Request Get(const std::string& path, const std::string& key = "") {
  httplib::Request request;
  request.method = "GET";
  request.path = path;
  // An empty key adds no parameter, so the request looks like one that carries no key at all.
  if (!key.empty()) request.params.emplace("key", key);
  return request;
}

httplib::Request WithHeader(httplib::Request request, const std::string& name, const std::string& value) {
  request.headers.emplace(name, value);
  return request;
}

// The response is local and copied to out only when a caller inspects status or headers.
PageAccess::Verdict Check(PageAccess& access, const httplib::Request& request, httplib::Response* out = nullptr) {
  httplib::Response response;
  const PageAccess::Verdict verdict = access.Check(request, response);
  if (out) *out = response;
  return verdict;
}

TEST(PageAccessTest, WithoutATokenEveryoneWhoReachesThePortMaySee) {
  PageAccess access("");
  EXPECT_EQ(access.EntryQuery(), "");
  EXPECT_EQ(Check(access, Get("/watch/api/graph")), PageAccess::Verdict::kAllowed);
}

TEST(PageAccessTest, WithATokenTheOneTimeKeyBuysOneBrowserASessionCookie) {
  PageAccess access(kToken);
  const std::string query = access.EntryQuery();
  std::smatch found;
  // The whole query must be the key parameter: 32 lowercase hex digits, which is 128 bits.
  ASSERT_TRUE(std::regex_match(query, found, std::regex(R"(\?key=([0-9a-f]{32}))"))) << query;
  const std::string key = found[1];
  EXPECT_EQ(query.find(kToken), std::string::npos);

  httplib::Response refused;
  EXPECT_EQ(Check(access, Get("/"), &refused), PageAccess::Verdict::kRefused);
  EXPECT_EQ(refused.status, 401);
  const std::string wrongKey = (key[0] == '0' ? "1" : "0") + key.substr(1);  // differs whatever the key
  EXPECT_EQ(Check(access, Get("/", wrongKey)), PageAccess::Verdict::kRefused) << "a wrong key";
  EXPECT_EQ(Check(access, Get("/watch/api/graph", key)), PageAccess::Verdict::kRefused) << "the key opens the page only";

  httplib::Response entered;
  // Location is the bare path, so the browser's next request carries the cookie and no key.
  ASSERT_EQ(Check(access, Get("/", key), &entered), PageAccess::Verdict::kEntered);
  EXPECT_EQ(entered.status, 303);
  EXPECT_EQ(entered.get_header_value("Location"), "/");
  const std::string cookie = entered.get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(cookie.find(kToken), std::string::npos);
  // The cookie's name=value pair is everything before the first attribute separator.
  const std::string session = cookie.substr(0, cookie.find(';'));
  // Cookies are shared by every port of a host: each server's has a name of its own.
  std::smatch named;
  ASSERT_TRUE(std::regex_match(session, named, std::regex(R"((tesk_watch_[0-9a-f]{8})=[0-9a-f]{32,})"))) << session;
  PageAccess other(kToken);
  httplib::Response other_entered;
  // substr(5) strips the five characters of "?key=" from the other server's entry query.
  ASSERT_EQ(Check(other, Get("/", other.EntryQuery().substr(5)), &other_entered), PageAccess::Verdict::kEntered);
  // The other server's cookie must not start with this server's cookie name, so one browser can
  // hold both sessions.
  EXPECT_EQ(other_entered.get_header_value("Set-Cookie").rfind(named[1].str() + "=", 0), std::string::npos)
      << other_entered.get_header_value("Set-Cookie");
  EXPECT_EQ(Check(other, WithHeader(Get("/watch/api/graph"), "Cookie", session)), PageAccess::Verdict::kRefused)
      << "another server's session";

  // The session must be found among other cookies in the same header.
  EXPECT_EQ(Check(access, WithHeader(Get("/watch/api/graph"), "Cookie", "other=1; " + session)),
            PageAccess::Verdict::kAllowed);
  // One extra digit is refused, so the whole value is compared, not a prefix of it.
  EXPECT_EQ(Check(access, WithHeader(Get("/watch/api/graph"), "Cookie", session + "0")),
            PageAccess::Verdict::kRefused);
  EXPECT_EQ(Check(access, Get("/", key)), PageAccess::Verdict::kRefused) << "the key works once";
}

TEST(PageAccessTest, WithATokenScriptsMaySendItAsABearerToken) {
  PageAccess access(kToken);
  // The scheme name matches regardless of case, the token must match in full, and a header without
  // a scheme is refused.
  struct {
    const char* authorization;
    PageAccess::Verdict verdict;
  } kCases[] = {
      {"Bearer the-bearer-token-1234", PageAccess::Verdict::kAllowed},
      {"bearer the-bearer-token-1234", PageAccess::Verdict::kAllowed},
      {"Bearer the-bearer-token-123", PageAccess::Verdict::kRefused},
      {"the-bearer-token-1234", PageAccess::Verdict::kRefused},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.authorization);
    EXPECT_EQ(Check(access, WithHeader(Get("/watch/api/activity"), "Authorization", c.authorization)), c.verdict);
  }
}

}  // namespace
}  // namespace tesk::server
