#pragma once

#include <string>

namespace tesk::server {

// The token HTTP clients must present: read from token_file when one is
// given, else taken from env_value (the TESK_MCP_TOKEN variable; nullptr when
// unset). Surrounding whitespace and line ends are dropped. Returns false with
// error set when the file cannot be read or the token is empty or holds bytes
// an HTTP header cannot carry; an unset or empty variable with no file means
// no token (true, token empty). The error never contains the token.
bool LoadBearerToken(const std::string& token_file, const char* env_value, std::string& token,
                     std::string& error);

// True when authorization is "Bearer <expected>" (the scheme in any case).
// The time taken does not depend on where the presented token first differs.
bool BearerTokenMatches(const std::string& authorization, const std::string& expected);

}  // namespace tesk::server
