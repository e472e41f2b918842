/*
 * Sits in front of the MCP library and answers the modern protocol era itself where it must,
 * passing everything else through. AnswerModern parses a message, refuses batches and hands single
 * requests to AnswerModernRequest. That function checks headers, then _meta, then answers
 * server/discover or refuses retired methods, and otherwise gives the unchanged text to the legacy
 * handler and decorates its reply. ReachesLibrary repeats those checks without answering, and
 * AnswerStdioMessage picks the era for each line. LibraryDescription, built once, supplies the
 * capabilities, instructions and identity used by discovery and by every decorated result.
 */
#include "server/protocol_era.h"

#include <cctype>
#include <utility>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "mcp/stats/request_stats.h"
#include "server/header_value.h"

namespace tesk::server {

using Qorn::mcp::VMCPJsonValue;

namespace {

constexpr char kVersionKey[] = "io.modelcontextprotocol/protocolVersion";
constexpr char kCapabilitiesKey[] = "io.modelcontextprotocol/clientCapabilities";
constexpr char kServerInfoKey[] = "io.modelcontextprotocol/serverInfo";

constexpr int kMethodNotFound = -32601;
constexpr int kInvalidRequest = -32600;
constexpr int kInvalidParams = -32602;
constexpr int kHeaderMismatch = -32020;
constexpr int kUnsupportedProtocolVersion = -32022;

// A failure the modern era answers itself, before the library sees the request.
struct Refusal {
  // The HTTP status sent with the JSON-RPC error; code and message go into the error object.
  int http_status;
  int code;
  std::string message;
  VMCPJsonValue data;  // Null: no "data" member
};

ModernReply Refuse(const VMCPJsonValue& id, const Refusal& refusal) {
  VMCPJsonValue error = VMCPJsonValue::MakeObject();
  error["code"] = refusal.code;
  error["message"] = refusal.message;
  // A data member is written only when the refusal carries one, as with the unsupported-version
  // refusal's supported list.
  if (refusal.data.kind() != VMCPJsonValue::Null) error["data"] = refusal.data;
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["jsonrpc"] = "2.0";
  // id is echoed as it was given, including a null value for a batch, whose id cannot be known.
  reply["id"] = id;
  reply["error"] = error;
  return {refusal.http_status, reply.dump()};
}

VMCPJsonValue SupportedList() {
  VMCPJsonValue list = VMCPJsonValue::MakeArray();
  for (const std::string& version : SupportedProtocolVersions()) list.push_back(version);
  return list;
}

// The library's initialize result, asked for once: its capabilities,
// instructions and identity are the server's in both eras.
const VMCPJsonValue& LibraryDescription() {
  // The function-local static is built on the first call, and only once even with concurrent
  // callers. It sends the library a bare initialize and keeps only the result member of its reply.
  static const VMCPJsonValue description = [] {
    std::string error;
    const VMCPJsonValue reply = VMCPJsonValue::parse(
        Qorn::mcp::HandleJsonRpc(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})",
                                 Tessel::StrongPtr<Qorn::ValuePool>()),
        &error);
    return reply["result"];
  }();
  return description;
}

// The modern era announces list changes and resource updates only on a
// subscription stream, which this server does not offer; so the capabilities
// keep their features but drop those two flags.
VMCPJsonValue ModernCapabilities(const VMCPJsonValue& legacy_capabilities) {
  VMCPJsonValue capabilities = VMCPJsonValue::MakeObject();
  // Example: {"tools":{"listChanged":true},"resources":{"subscribe":true,"listChanged":true}}
  // becomes {"tools":{},"resources":{}}. A feature stays even when all of its flags are dropped.
  legacy_capabilities.forEachMember([&capabilities](const std::string& feature, const VMCPJsonValue& settings) {
    VMCPJsonValue kept = VMCPJsonValue::MakeObject();
    settings.forEachMember([&kept](const std::string& key, const VMCPJsonValue& value) {
      if (key != "listChanged" && key != "subscribe") kept[key] = value;
    });
    capabilities[feature] = kept;
  });
  return capabilities;
}

// Results of a live scene must never be served from a cache.
void AddCacheHints(VMCPJsonValue& result) {
  result["ttlMs"] = 0;
  result["cacheScope"] = "private";
}

void AddModernMembers(VMCPJsonValue& result) {
  result["resultType"] = "complete";
  // Every modern result carries the library's serverInfo, since no initialize exists in this era
  // to announce it.
  result["_meta"][kServerInfoKey] = LibraryDescription()["serverInfo"];
}

ModernReply Discover(const VMCPJsonValue& id) {
  // The library never sees server/discover, so the request is counted in the statistics here.
  Qorn::mcp::RecordRequest("server/discover", "", "");
  const VMCPJsonValue& description = LibraryDescription();
  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  result["supportedVersions"] = SupportedList();
  result["capabilities"] = ModernCapabilities(description["capabilities"]);
  result["instructions"] = description["instructions"];
  AddModernMembers(result);
  AddCacheHints(result);
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["jsonrpc"] = "2.0";
  reply["id"] = id;
  reply["result"] = std::move(result);
  return {200, reply.dump()};
}

// Lists and reads are the results a client might cache, so only these get the no-cache hints in
// Decorate.
bool IsCacheable(const std::string& method) {
  return method == "tools/list" || method == "resources/list" ||
         method == "resources/templates/list" || method == "resources/read";
}

bool IsGoneInModernEra(const std::string& method) {
  return method == "initialize" || method == "ping" || method == "logging/setLevel" ||
         method == "resources/subscribe" || method == "resources/unsubscribe";
}

// The member Mcp-Name must repeat, or "" for methods that send no Mcp-Name.
std::string NamedMember(const std::string& method) {
  // Example: a tools/call whose params.name is 'grid' must arrive with an Mcp-Name that decodes to
  // 'grid'.
  if (method == "tools/call" || method == "prompts/get") return "name";
  if (method == "resources/read") return "uri";
  return "";
}

std::optional<Refusal> CheckHeaders(const ModernHeaders& headers, const std::string& method,
                                    const VMCPJsonValue& params) {
  if (!headers.method) {
    return Refusal{400, kHeaderMismatch, "missing header Mcp-Method: it must repeat the method '" +
                                             method + "'", {}};
  }
  // A value that fails to decode gives nullopt, which never equals the method, so it is reported
  // as a mismatch that quotes the raw header.
  const std::optional<std::string> sent_method = DecodeHeaderValue(*headers.method);
  if (sent_method != method) {
    return Refusal{400, kHeaderMismatch,
                   "header Mcp-Method '" + *headers.method + "' does not match the method '" +
                       method + "'", {}};
  }
  const std::string member = NamedMember(method);
  if (member.empty()) return std::nullopt;
  // When params lacks the member, expected falls back to '', and Mcp-Name must then decode to the
  // empty string.
  const std::string expected = params[member].asString("");
  if (!headers.name) {
    return Refusal{400, kHeaderMismatch, "missing header Mcp-Name: it must repeat params." +
                                             member + " '" + expected + "'", {}};
  }
  const std::optional<std::string> sent_name = DecodeHeaderValue(*headers.name);
  if (!sent_name) {
    return Refusal{400, kHeaderMismatch,
                   "header Mcp-Name '" + *headers.name + "' is not valid =?base64?...?= text", {}};
  }
  if (*sent_name != expected) {
    return Refusal{400, kHeaderMismatch,
                   "header Mcp-Name '" + *sent_name + "' does not match params." + member + " '" +
                       expected + "'", {}};
  }
  return std::nullopt;
}

std::optional<Refusal> CheckMeta(const VMCPJsonValue& meta, const ModernHeaders* headers) {
  // The checks run in a fixed order so the client hears of the first problem: version present,
  // header agreement, version supported, then capabilities.
  const VMCPJsonValue& version = meta[kVersionKey];
  if (version.kind() != VMCPJsonValue::String) {
    return Refusal{400, kInvalidParams,
                   std::string("missing required _meta key '") + kVersionKey + "' (a string)", {}};
  }
  const std::string requested = version.asString("");
  // Only HTTP passes headers. An absent MCP-Protocol-Version is nullopt, which is unequal to any
  // version, and it shows as '' in the message.
  if (headers && headers->protocol_version != requested) {
    return Refusal{400, kHeaderMismatch,
                   "header MCP-Protocol-Version '" + headers->protocol_version.value_or("") +
                       "' does not match _meta '" + kVersionKey + "' '" + requested + "'", {}};
  }
  // Only the one modern revision is served. Any other value, including a later modern revision, is
  // refused with the supported list and the requested value in data.
  if (requested != kModernProtocolVersion) {
    VMCPJsonValue data = VMCPJsonValue::MakeObject();
    data["supported"] = SupportedList();
    data["requested"] = requested;
    return Refusal{400, kUnsupportedProtocolVersion, "Unsupported protocol version", data};
  }
  if (meta[kCapabilitiesKey].kind() != VMCPJsonValue::Object) {
    return Refusal{400, kInvalidParams,
                   std::string("missing required _meta key '") + kCapabilitiesKey +
                       "' (an object; {} when the client offers none)", {}};
  }
  return std::nullopt;
}

// The library's reply, given what the modern era adds to results. Errors
// pass unchanged; an unknown method is also an HTTP 404.
ModernReply Decorate(const std::string& reply_text, const std::string& method) {
  // An empty reply means nothing is sent back, as with a notification, so HTTP answers 202 with no
  // body.
  if (reply_text.empty()) return {202, ""};
  std::string error;
  VMCPJsonValue reply = VMCPJsonValue::parse(reply_text, &error);
  const VMCPJsonValue& parsed = reply;
  // A reply without an object result, whether an error or unparsable text, passes on unchanged.
  // Only method-not-found also changes the status, to 404.
  if (parsed["result"].kind() != VMCPJsonValue::Object) {
    const bool unknown_method = parsed["error"]["code"].asInt(0) == kMethodNotFound;
    return {unknown_method ? 404 : 200, reply_text};
  }
  VMCPJsonValue& result = reply["result"];
  AddModernMembers(result);
  if (IsCacheable(method)) AddCacheHints(result);
  return {200, reply.dump()};
}

ModernReply AnswerModernRequest(const VMCPJsonValue& request, const std::string& text,
                                const ModernHeaders* headers, const MessageHandler& legacy) {
  const VMCPJsonValue& id = request["id"];
  const std::string method = request["method"].asString("");
  const VMCPJsonValue& params = request["params"];
  // Without a method, the library produces its own error text, and the status becomes 400.
  if (method.empty()) return {400, legacy(text)};
  if (headers) {
    // Headers are checked even for notifications, before the id test, so a notification with wrong
    // headers gets an error reply rather than being passed on.
    if (const auto refusal = CheckHeaders(*headers, method, params)) return Refuse(id, *refusal);
  }
  // A notification gets no reply, so there is no one to tell about its _meta.
  if (!request.has("id")) return Decorate(legacy(text), method);
  // _meta is checked before server/discover and the retired methods, so those also need a
  // supported version and capabilities.
  if (const auto refusal = CheckMeta(params["_meta"], headers)) return Refuse(id, *refusal);
  if (method == "server/discover") return Discover(id);
  if (IsGoneInModernEra(method)) {
    return Refuse(id, {404, kMethodNotFound,
                       "method '" + method + "' is not part of protocol " +
                           kModernProtocolVersion + "; see server/discover", {}});
  }
  return Decorate(legacy(text), method);
}

}  // namespace

const std::vector<std::string>& SupportedProtocolVersions() {
  static const std::vector<std::string> versions = {kModernProtocolVersion, "2025-06-18",
                                                    "2025-03-26", "2024-11-05"};
  return versions;
}

bool IsModernEraVersion(const std::string& version) {
  // The shape test requires digits in the YYYY-MM-DD positions. Because such strings have a fixed
  // width and zero-padded fields, comparing them as text orders them as dates.
  if (version.size() != 10 || version[4] != '-' || version[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(version[i]))) return false;
  }
  return version >= kModernProtocolVersion;
}

ModernReply AnswerModern(const std::string& text, const ModernHeaders* headers,
                         const MessageHandler& legacy) {
  std::string error;
  const VMCPJsonValue request = VMCPJsonValue::parse(text, &error);
  if (request.kind() == VMCPJsonValue::Array) {
    // A batch gets a single error with a null id, since no one id in it can be answered.
    return Refuse(VMCPJsonValue(),
                  {400, kInvalidRequest,
                   std::string("batches are not part of protocol ") + kModernProtocolVersion +
                       "; send one message at a time", {}});
  }
  // The library says what is wrong with text that is no request at all.
  if (request.kind() != VMCPJsonValue::Object) return {400, legacy(text)};
  return AnswerModernRequest(request, text, headers, legacy);
}

bool ReachesLibrary(const std::string& text, const ModernHeaders& headers) {
  std::string error;
  const VMCPJsonValue request = VMCPJsonValue::parse(text, &error);
  const std::string method = request["method"].asString("");
  // These are the same checks as AnswerModernRequest, in the same order, but an id is required. A
  // notification therefore counts as not reaching the library, even though AnswerModern passes it
  // on.
  return request.kind() == VMCPJsonValue::Object && request.has("id") && !method.empty() &&
         !CheckHeaders(headers, method, request["params"]) && !CheckMeta(request["params"]["_meta"], &headers) &&
         method != "server/discover" && !IsGoneInModernEra(method);
}

std::string AnswerStdioMessage(const std::string& text, const MessageHandler& legacy) {
  // Most lines are legacy; they are not parsed twice.
  if (text.find("_meta") == std::string::npos) return legacy(text);
  // A line that merely mentions '_meta' anywhere is still parsed here and then judged by
  // params._meta itself.
  std::string error;
  const VMCPJsonValue request = VMCPJsonValue::parse(text, &error);
  const bool modern = request["params"]["_meta"].has(kVersionKey) &&
                      request["method"].asString("") != "initialize";
  if (!modern) return legacy(text);
  // With no headers, only the body checks apply, and the HTTP status is dropped because stdio has
  // none.
  return AnswerModernRequest(request, text, nullptr, legacy).body;
}

}  // namespace tesk::server
