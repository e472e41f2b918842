/*
 * Loads the server's bearer token from a file or an environment value and checks Authorization
 * headers against it. LoadBearerToken trims the text and refuses bytes outside printable ASCII.
 * BearerTokenMatches compares the scheme ignoring case, then compares the token byte by byte over
 * the expected length.
 */
#include "server/bearer_token.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tesk::server {
namespace {

std::string Trimmed(const std::string& text) {
  const char* kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool IsHeaderSafe(const std::string& token) {
  for (unsigned char c : token) {
    // Space and control bytes are refused, so only bytes from 0x21 to 0x7E pass.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Setting bit 0x20 maps upper-case ASCII letters onto lower case, so "Bearer " matches "bearer
    // ".
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

}  // namespace

bool LoadBearerToken(const std::string& token_file, const char* env_value, std::string& token,
                     std::string& error) {
  std::string source = "the TESK_MCP_TOKEN variable";
  std::string text = env_value ? env_value : "";
  // A given file takes precedence, and the variable is then ignored.
  if (!token_file.empty()) {
    source = "token file '" + token_file + "'";
    std::ifstream file(token_file, std::ios::binary);
    if (!file) {
      error = "cannot read " + source + ": " + std::strerror(errno);
      return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
  }
  token = Trimmed(text);
  if (token.empty()) {
    // Only the variable may be empty, which means no token; an empty file is an error.
    if (token_file.empty()) return true;
    error = source + " is empty";
    return false;
  }
  if (!IsHeaderSafe(token)) {
    error =
        source + " holds spaces or control or non-ASCII bytes, which a Bearer header cannot carry";
    token.clear();
    return false;
  }
  return true;
}

bool BearerTokenMatches(const std::string& authorization, const std::string& expected) {
  const std::string kScheme = "bearer ";
  if (authorization.size() < kScheme.size() ||
      !EqualIgnoringAsciiCase(authorization.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  const std::string presented = authorization.substr(kScheme.size());
  // Every byte of the expected token is compared whatever came before, so
  // timing reveals at most the token's length.
  unsigned char difference = presented.size() == expected.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned char presented_byte = i < presented.size() ? presented[i] : 0;
    difference |= presented_byte ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

}  // namespace tesk::server
