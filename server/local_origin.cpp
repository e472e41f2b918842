/*
 * Decides whether an origin string names this machine. It lowercases the text, strips an http or
 * https scheme, then requires one of three loopback hosts followed either by nothing or by a colon
 * and a port of one to five digits.
 */
#include "server/local_origin.h"

#include <cctype>

namespace tesk::server {
namespace {

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsLocalOrigin(const std::string& origin) {
  const std::string text = Lowercase(origin);
  std::string rest;
  for (const char* scheme : {"http://", "https://"}) {
    // Without either scheme, rest stays empty, no host matches it, and the answer is false.
    if (text.rfind(scheme, 0) == 0) rest = text.substr(std::string(scheme).size());
  }
  for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
    const std::string name = host;
    if (rest.rfind(name, 0) != 0) continue;
    const std::string after_host = rest.substr(name.size());
    if (after_host.empty()) return true;
    // The first host that prefixes rest decides: "localhost.example.com" leaves ".example.com",
    // which fails.
    return after_host[0] == ':' && IsPort(after_host.substr(1));
  }
  return false;
}

}  // namespace tesk::server
