#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/message_handler.h"

namespace tesk::server {

// MCP has two eras. Legacy revisions open with an initialize handshake; from
// 2026-07-28 on, every request carries its protocol version and the client's
// capabilities in params._meta and is served on its own, with no handshake,
// session or ping. This server speaks both at once, choosing per request:
// whatever is not modern goes to the legacy handler exactly as it came, and
// its reply comes back untouched. The legacy handler (the library) never
// learns of the modern era; this layer adds what the modern era requires
// around its replies.

// The modern revision served, and every revision served, modern first.
inline constexpr char kModernProtocolVersion[] = "2026-07-28";
const std::vector<std::string>& SupportedProtocolVersions();

// True when version names a revision of the modern era (a date from
// 2026-07-28 on), whether or not this server speaks it.
bool IsModernEraVersion(const std::string& version);

// The HTTP headers the modern era checks against the body; nullopt when a
// header is absent. stdio has no headers.
struct ModernHeaders {
  std::optional<std::string> protocol_version;  // MCP-Protocol-Version
  std::optional<std::string> method;            // Mcp-Method
  std::optional<std::string> name;              // Mcp-Name
};

struct ModernReply {
  int http_status = 200;
  std::string body;  // "" for a notification, with status 202
};

// Serves one message by the modern era's rules: the _meta keys a request
// must carry (-32602), the revisions it may ask for (-32022 with the
// supported list), with headers also their agreement with the body (-32020);
// server/discover; no initialize or ping (-32601); every result gains
// resultType, the server's identity in _meta, and, on lists and reads, cache
// hints that forbid caching (the scene is live). The status is what HTTP
// sends: 400 for a malformed request, 404 for an unknown method, 202 for a
// notification, else 200. What the library answers is taken from legacy,
// given the message text unchanged; the library's own description of itself
// (capabilities, instructions, identity) is asked for once per process
// through initialize, which the statistics therefore count once. Never
// throws beyond what legacy throws; any thread may call it.
ModernReply AnswerModern(const std::string& text, const ModernHeaders* headers,
                         const MessageHandler& legacy);

// Whether AnswerModern hands text to the library (and so to the work of a
// tool): a single request whose headers and _meta pass the modern era's
// checks, of a method it serves. A transport that must commit to a reply's
// form before the reply is known (an event stream is always 200) asks first.
bool ReachesLibrary(const std::string& text, const ModernHeaders& headers);

// The stdio rule: a request whose params._meta names a protocol version is
// answered by AnswerModern (initialize excepted, which always selects the
// legacy era); every other message goes to legacy unchanged.
std::string AnswerStdioMessage(const std::string& text, const MessageHandler& legacy);

}  // namespace tesk::server
