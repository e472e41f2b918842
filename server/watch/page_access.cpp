#include "server/watch/page_access.h"

#include <httplib.h>
#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

#include "server/bearer_token.h"

namespace tesk::server {
namespace {

// 128 random bits from the kernel's CSPRNG, as 32 hexadecimal digits.
std::string RandomHex() {
  unsigned char bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) throw std::runtime_error("no random numbers for the watch page's keys");
    filled += static_cast<size_t>(n);
  }
  std::string hex;
  char digits[3];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

// The value of cookie name in a Cookie header ("a=1; b=2"), or "".
std::string CookieValue(const std::string& header, const std::string& name) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    size_t first = header.find_first_not_of(' ', start);
    if (first < end && header.compare(first, name.size() + 1, name + "=") == 0)
      return header.substr(first + name.size() + 1, end - first - name.size() - 1);
    start = end + 1;
  }
  return "";
}

// Equal texts, in a time that does not depend on where they first differ.
bool SecretMatches(const std::string& presented, const std::string& secret) {
  return BearerTokenMatches("Bearer " + presented, secret);
}

}  // namespace

PageAccess::PageAccess(std::string bearer_token)
    : bearer_token_(std::move(bearer_token)),
      // Cookies are shared by every port of a host: each server names its own.
      cookie_name_("tesk_watch_" + RandomHex().substr(0, 8)),
      session_secret_(RandomHex()),
      entry_key_(bearer_token_.empty() ? "" : RandomHex()) {}

std::string PageAccess::EntryQuery() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entry_key_.empty() ? "" : "?key=" + entry_key_;
}

bool PageAccess::HasSessionCookie(const httplib::Request& request) const {
  const std::string value = CookieValue(request.get_header_value("Cookie"), cookie_name_);
  return !value.empty() && SecretMatches(value, session_secret_);
}

PageAccess::Verdict PageAccess::Check(const httplib::Request& request, httplib::Response& response) {
  if (bearer_token_.empty()) return Verdict::kAllowed;
  if (request.has_header("Authorization") &&
      BearerTokenMatches(request.get_header_value("Authorization"), bearer_token_))
    return Verdict::kAllowed;
  if (HasSessionCookie(request)) return Verdict::kAllowed;
  if (request.path == "/" && request.has_param("key")) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry_key_.empty() && SecretMatches(request.get_param_value("key"), entry_key_)) {
      entry_key_.clear();
      response.status = 303;
      // HttpOnly: no script reads it; Strict: no other site's page sends it.
      response.set_header("Set-Cookie",
                          cookie_name_ + "=" + session_secret_ + "; Path=/; HttpOnly; SameSite=Strict");
      response.set_header("Location", "/");
      return Verdict::kEntered;
    }
  }
  response.status = 401;
  response.set_header("WWW-Authenticate", "Bearer");
  response.set_content(
      "This watch page needs the server's bearer token. Open the link tesk-mcp printed when it started "
      "(it lets one browser in, once), or restart tesk-mcp for a new one.\n",
      "text/plain; charset=utf-8");
  return Verdict::kRefused;
}

}  // namespace tesk::server
