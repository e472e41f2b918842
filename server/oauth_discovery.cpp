/*
 * Recognises the discovery and registration paths an OAuth client probes after a 401 and builds
 * the plain-text reply sent on them. The reply explains how to pass the static bearer token, or
 * says that none is needed, and never includes the token itself.
 */
#include "server/oauth_discovery.h"

namespace tesk::server {

bool IsOAuthDiscoveryPath(const std::string& path) {
  // The metadata paths match as prefixes, so a resource suffix after them still counts, while
  // /register below must match exactly.
  for (const char* prefix : {"/.well-known/oauth-protected-resource",
                             "/.well-known/oauth-authorization-server",
                             "/.well-known/openid-configuration"}) {
    if (path.starts_with(prefix)) return true;
  }
  return path == "/register";
}

std::string OAuthDiscoveryAnswer(bool token_required) {
  if (!token_required) {
    return "This server does not use OAuth and needs no token: send requests to /mcp.\n";
  }
  return "This server does not use OAuth: it takes a static bearer token. Send it on every "
         "request to /mcp as the header 'Authorization: Bearer <token>', with the token the "
         "server was started with (TESK_MCP_TOKEN or --token-file). Through mcp-remote: "
         "--header \"Authorization: Bearer <token>\".\n";
}

}  // namespace tesk::server
