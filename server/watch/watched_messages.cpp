/*
 * Wraps a message handler so each JSON-RPC request passing through is logged in the hub's activity
 * log. Answer parses the text, begins one log entry per request and calls the wrapped handler. It
 * then matches responses to requests by the JSON text of their ids and finishes each entry as
 * failed or succeeded. It also keeps the image of a successful capture_screenshot tool call.
 * Activity changes are announced before and after the handler runs, and capture changes only when
 * one was kept.
 */
#include "server/watch/watched_messages.h"

#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "mcp/json/json_value.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

struct Pending {
  uint64_t id = 0;
  VMCPJsonValue request;
};

std::vector<VMCPJsonValue> RequestsIn(const VMCPJsonValue& message) {
  std::vector<VMCPJsonValue> requests;
  auto take = [&requests](const VMCPJsonValue& element) {
    // Only objects with a non-empty method count as requests; responses and other elements are not
    // logged.
    if (element.kind() == VMCPJsonValue::Object && !element["method"].asString("").empty())
      requests.push_back(element);
  };
  if (message.kind() == VMCPJsonValue::Array) {
    for (const VMCPJsonValue& element : message.asArray()) take(element);
  } else {
    take(message);
  }
  return requests;
}

// The responses of a reply by the text of their ids.
std::map<std::string, VMCPJsonValue> ResponsesById(const std::string& reply) {
  std::map<std::string, VMCPJsonValue> responses;
  if (reply.empty()) return responses;
  std::string parse_error;
  const VMCPJsonValue parsed = VMCPJsonValue::parse(reply, &parse_error);
  if (parsed.kind() == VMCPJsonValue::Array) {
    // Ids are keyed by their dumped JSON, so the number 1 and the string "1" stay apart. A later
    // duplicate id replaces an earlier one, and an unparsable reply yields no responses.
    for (const VMCPJsonValue& response : parsed.asArray()) responses[response["id"].dump()] = response;
  } else if (parsed.kind() == VMCPJsonValue::Object) {
    responses[parsed["id"].dump()] = parsed;
  }
  return responses;
}

const VMCPJsonValue* ItemOfType(const VMCPJsonValue& result, const std::string& type) {
  for (const VMCPJsonValue& item : result["content"].asArray())
    if (item["type"].asString("") == type) return &item;
  return nullptr;
}

// The tool's own reply, from the text item of a tools/call result.
VMCPJsonValue ToolReplyOf(const VMCPJsonValue& result) {
  const VMCPJsonValue* text = ItemOfType(result, "text");
  if (!text) return VMCPJsonValue();
  std::string parse_error;
  return VMCPJsonValue::parse((*text)["text"].asString(""), &parse_error);
}

// Empty when the response reports success, else its error text.
std::string FailureOf(const VMCPJsonValue& response, bool& failed) {
  failed = false;
  if (response.has("error")) {
    failed = true;
    // A JSON-RPC error without a message falls back to its code, for example "error -32601".
    return response["error"]["message"].asString("error " + response["error"]["code"].dump());
  }
  const VMCPJsonValue& result = response["result"];
  // For a result flagged isError, the text is the tool reply's string error if it has one, else
  // the raw text item.
  if (!result["isError"].asBool(false)) return "";
  failed = true;
  const VMCPJsonValue tool_reply = ToolReplyOf(result);
  if (tool_reply["error"].kind() == VMCPJsonValue::String) return tool_reply["error"].asString("");
  const VMCPJsonValue* text = ItemOfType(result, "text");
  return text ? (*text)["text"].asString("") : "the tool reported an error";
}

bool KeepCapture(AgentCaptures& captures, const VMCPJsonValue& result) {
  const VMCPJsonValue* image = ItemOfType(result, "image");
  const VMCPJsonValue tool_reply = ToolReplyOf(result);
  const std::string viewer = tool_reply["viewer"].asString("");
  // A capture is kept only when the result has an image item and the tool's text reply names the
  // viewer.
  if (!image || viewer.empty()) return false;
  AgentCaptures::Capture capture;
  capture.png_base64 = (*image)["data"].asString("");
  capture.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  capture.identical = tool_reply["identical_to_previous"].asBool(false);
  capture.repeats = tool_reply["identical_repeats"].asInt(0);
  capture.width = tool_reply["width"].asInt(0);
  capture.height = tool_reply["height"].asInt(0);
  captures.Record(viewer, std::move(capture));
  return true;
}

std::string Answer(WatchHub& hub, const MessageHandler& handle, const std::string& text) {
  std::string parse_error;
  const std::vector<VMCPJsonValue> requests = RequestsIn(VMCPJsonValue::parse(text, &parse_error));
  // Text that holds no request goes straight to the handler, unlogged.
  if (requests.empty()) return handle(text);

  std::vector<Pending> pending;
  for (const VMCPJsonValue& request : requests) {
    const std::string method = request["method"].asString("");
    const VMCPJsonValue& params = request["params"];
    const bool tool_call = method == "tools/call";
    const std::string tool = tool_call ? params["name"].asString("") : "";
    const VMCPJsonValue& shown = tool_call ? params["arguments"] : params;
    // The log shows a tool call's arguments and any other request's whole params; missing params
    // show as empty.
    const std::string arguments = shown.kind() == VMCPJsonValue::Null ? "" : shown.dump();
    pending.push_back({hub.activity().Begin(method, tool, arguments), request});
  }
  // This notice goes out before the handler runs, so the page can show the calls as running while
  // they work.
  hub.ActivityChanged();

  std::string reply = handle(text);

  const std::map<std::string, VMCPJsonValue> responses = ResponsesById(reply);
  bool captured = false;
  for (const Pending& call : pending) {
    bool failed = false;
    std::string error;
    // A request without an id gets no response, so it finishes as a success with no error.
    if (call.request.has("id")) {
      const auto response = responses.find(call.request["id"].dump());
      if (response != responses.end()) {
        error = FailureOf(response->second, failed);
        // KeepCapture runs before the ||, so every capture in a batch is recorded, and captured
        // stays true once any is kept.
        if (!failed && call.request["params"]["name"].asString("") == "capture_screenshot" &&
            call.request["method"].asString("") == "tools/call")
          captured = KeepCapture(hub.captures(), response->second["result"]) || captured;
      }
    }
    hub.activity().Finish(call.id, failed, error);
  }
  hub.ActivityChanged();
  if (captured) hub.CapturesChanged();
  return reply;
}

}  // namespace

MessageHandler WatchMessages(WatchHub& hub, MessageHandler handle) {
  // hub is captured by reference and must outlive the returned handler.
  return [&hub, handle = std::move(handle)](const std::string& text) { return Answer(hub, handle, text); };
}

}  // namespace tesk::server
