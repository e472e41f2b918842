#pragma once

#include <string>
#include <vector>

namespace tesk::server {

// What the server prints on start in HTTP mode: the endpoint URL and MCP
// client configurations, for stdio and for HTTP, ready to paste. When a
// token is required the HTTP entry shows where it goes, never the token.
// stdio_args are the arguments a client-started server needs to act as this
// one does.
std::string ClientConfigText(const std::string& executable_path,
                             const std::vector<std::string>& stdio_args, const std::string& url,
                             bool token_required);

}  // namespace tesk::server
