#pragma once

#include <functional>
#include <string>

#include "tesk/core/reference.h"

namespace Qorn {
class ValuePool;
}

namespace tesk::server {

// What a transport does with one received message body: returns the reply
// text, or "" when nothing is to be sent. Must not throw.
using MessageHandler = std::function<std::string(const std::string& text)>;

// What a message that may change the scene did to it, as scene scripts: the
// scene before the message, and right after its own change, before the
// update that change started. Both empty for a message that only reads.
struct AppliedChange {
  std::string before;
  std::string applied;
};

// Answers one message through the library, in the given value context (empty
// for the global one), then, when it may have changed the scene (see
// MayChangeScene), runs the host's update step; change (when given) learns
// what the message changed. Whatever the library, a tool or the host throws
// is logged and answered as a JSON-RPC internal error (-32603), so the
// server keeps serving. Work that this thread's work monitor cancelled
// (tesk/core/work_monitor.h) ends the message with CancelledReply: the
// message's change is taken back (see RollBackChange), what the work would
// have computed is dropped, and the objects keep their previous outputs.
// Never throws. Any thread may call it.
std::string AnswerMessage(const std::string& text,
                          const Tessel::StrongPtr<Qorn::ValuePool>& context,
                          AppliedChange* change = nullptr);

// The -32603 reply to text: with the request's id when text is a single
// request that parses and has one, else with id null; "" when text is a
// single notification, which is never answered.
std::string InternalErrorReply(const std::string& text, const std::string& reason);

// The error code of a request whose work was cancelled (as JSON-RPC servers
// commonly use), and the reply to text that says so; "" for a notification.
inline constexpr int kRequestCancelled = -32800;
std::string CancelledReply(const std::string& text);

}  // namespace tesk::server
