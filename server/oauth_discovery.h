#pragma once

#include <string>

namespace tesk::server {

// OAuth clients that meet a 401 look for an authorization server and try to
// register with it. This server has none, and says so on those paths instead
// of letting the client fail at a path that was never an endpoint.

// True for the OAuth metadata paths (with or without a resource suffix) and
// the dynamic-registration path.
bool IsOAuthDiscoveryPath(const std::string& path);

// The plain text answered there: how to pass the static token when one is
// required, else that none is needed. Never contains the token.
std::string OAuthDiscoveryAnswer(bool token_required);

}  // namespace tesk::server
