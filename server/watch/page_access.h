#pragma once

#include <mutex>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tesk::server {

// Who may see the watch page and its data. Without a bearer token, everyone
// who reaches the port (loopback by default), as for /mcp. With one, a
// request must carry "Authorization: Bearer <token>" or the page's session
// cookie. The cookie is handed out once, in exchange for the one-time key of
// the link the server prints (EntryQuery), so the person gets in by opening
// that link and the token itself never appears in a URL or a log. Thread-safe.
class PageAccess {
 public:
  explicit PageAccess(std::string bearer_token);

  // "?key=<one-time key>" for the printed link, or "" without a token.
  std::string EntryQuery() const;

  enum class Verdict {
    kAllowed,
    kEntered,  // the one-time key was taken: response redirects to the page with the cookie set
    kRefused,  // response holds the 401
  };
  Verdict Check(const httplib::Request& request, httplib::Response& response);

 private:
  bool HasSessionCookie(const httplib::Request& request) const;

  const std::string bearer_token_;
  const std::string cookie_name_;
  const std::string session_secret_;
  mutable std::mutex mutex_;
  std::string entry_key_;  // empty once used
};

}  // namespace tesk::server
