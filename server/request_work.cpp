/*
 * Reads the facts the server needs from an incoming message and turns a tool's progress reports
 * into MCP progress notifications. RequestWork holds the request's progress token and a send
 * callback. progress() either emits throttled keep-alives when there is no token or folds reports
 * from several steps into one rising count, and a failed send cancels the work.
 */
#include "server/request_work.h"

#include <algorithm>
#include <utility>

namespace tesk::server {

using Qorn::mcp::VMCPJsonValue;

MessageFacts ReadMessageFacts(const std::string& text) {
  MessageFacts facts;
  std::string error;
  const VMCPJsonValue message = VMCPJsonValue::parse(text, &error);
  if (!error.empty() || message.kind() != VMCPJsonValue::Object) return facts;
  const std::string method = message["method"].asString("");
  // The cancelled request's id is kept as JSON text, like facts.id, so 7 and "7" stay distinct.
  if (method == "notifications/cancelled" && message["params"].has("requestId"))
    facts.cancels = message["params"]["requestId"].dump();
  if (method.empty() || !message.has("id")) return facts;
  facts.is_request = true;
  facts.id = message["id"].dump();
  if (method == "tools/call") facts.tool = message["params"]["name"].asString("");
  facts.progress_token = message["params"]["_meta"]["progressToken"];
  return facts;
}

std::string ProgressNotification(const VMCPJsonValue& token, double progress, double total,
                                 const std::string& message) {
  VMCPJsonValue params;
  params["progressToken"] = token;
  params["progress"] = progress;
  // A total of zero or less is left out, which leaves the total unknown to the client.
  if (total > 0) params["total"] = total;
  if (!message.empty()) params["message"] = message;
  VMCPJsonValue notification;
  notification["jsonrpc"] = "2.0";
  notification["method"] = "notifications/progress";
  notification["params"] = std::move(params);
  return notification.dump();
}

RequestWork::RequestWork(VMCPJsonValue progress_token, Send send, std::chrono::milliseconds minimum_interval,
                         bool keep_alive)
    : token_(std::move(progress_token)),
      send_(std::move(send)),
      minimum_interval_(minimum_interval),
      keep_alive_(keep_alive) {}

void RequestWork::progress(double done, double total, const std::string& message) {
  const bool tokened = token_.kind() == VMCPJsonValue::String || token_.kind() == VMCPJsonValue::Number;
  if ((!tokened && !keep_alive_) || cancelled()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // With no usable token, an empty message goes out at most once per minimum_interval_ to keep the
  // transport alive.
  if (!tokened) {
    const Clock::time_point now = Clock::now();
    if (now - last_send_ < minimum_interval_) return;
    last_send_ = now;
    if (!send_("")) cancel();
    return;
  }
  // A new message or a falling count starts a new step, and the larger of the old step's done and
  // total is added to the base. Example: 'load' at 5 of 10 from a base of 0, then 'render' at 2 of
  // 4, gives a base of 10, progress of 12 and a total of 14.
  if (message != step_ || done < step_done_) {
    step_base_ += std::max(step_done_, step_total_);
    step_ = message;
    step_total_ = 0;
  }
  step_done_ = done;
  step_total_ = total;
  const double progress = step_base_ + done;
  const Clock::time_point now = Clock::now();
  // MCP asks for rising progress; a report that adds nothing waits for the next.
  if (progress <= sent_ || now - last_send_ < minimum_interval_) return;
  sent_ = progress;
  last_send_ = now;
  if (!send_(ProgressNotification(token_, progress, total > 0 ? step_base_ + total : 0, message))) cancel();
}

}  // namespace tesk::server
