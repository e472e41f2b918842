#pragma once

#include <string>

namespace tesk::server {

// What the server prints on start in HTTP mode: the endpoint URL and MCP
// client configurations, for stdio and for HTTP, ready to paste. When a
// token is required the HTTP entry shows where it goes, never the token.
std::string ClientConfigText(const std::string& executable_path, const std::string& url,
                             bool token_required);

}  // namespace tesk::server
