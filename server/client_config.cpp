/*
 * Builds the text printed for clients. It holds the endpoint URL and two mcpServers
 * configurations: one that reaches this running server over HTTP, and one that starts its own
 * server over stdio.
 */
#include "server/client_config.h"

#include "mcp/json/json_value.h"

namespace tesk::server {

using Qorn::mcp::VMCPJsonValue;

namespace {

// Wraps one server description as {"mcpServers": {"tesk": server}}.
VMCPJsonValue ServersEntry(const VMCPJsonValue& server) {
  VMCPJsonValue servers = VMCPJsonValue::MakeObject();
  servers["tesk"] = server;
  VMCPJsonValue config = VMCPJsonValue::MakeObject();
  config["mcpServers"] = servers;
  return config;
}

}  // namespace

std::string ClientConfigText(const std::string& executable_path,
                             const std::vector<std::string>& stdio_args, const std::string& url,
                             bool token_required) {
  VMCPJsonValue stdio = VMCPJsonValue::MakeObject();
  stdio["command"] = executable_path;
  VMCPJsonValue args = VMCPJsonValue::MakeArray();
  for (const std::string& arg : stdio_args) args.push_back(arg);
  stdio["args"] = args;

  VMCPJsonValue http = VMCPJsonValue::MakeObject();
  http["type"] = "http";
  http["url"] = url;
  if (token_required) {
    VMCPJsonValue headers = VMCPJsonValue::MakeObject();
    // Only a placeholder goes into the text, so the real token is never printed.
    headers["Authorization"] = "Bearer <the token from TESK_MCP_TOKEN or --token-file>";
    http["headers"] = headers;
  }

  std::string text = "MCP endpoint: " + url + "\n";
  text += "Client configuration for this running server (HTTP):\n" + ServersEntry(http).dump() + "\n";
  text += "Client configuration that starts its own server (stdio):\n" + ServersEntry(stdio).dump();
  return text + "\n";
}

}  // namespace tesk::server
