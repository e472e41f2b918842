/*
 * Keeps a bounded record of recent calls under mutex_: Begin stores a call under the next id,
 * dropping the oldest past kCapacity, Finish sets its outcome and duration, and Json lists the
 * calls newest first.
 */
#include "server/watch/activity_log.h"

namespace tesk::server {

using Qorn::mcp::VMCPJsonValue;

std::string ActivityLog::Shortened(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "\xE2\x80\xA6";
}

uint64_t ActivityLog::Begin(const std::string& method, const std::string& tool,
                            const std::string& arguments_json) {
  Call call;
  call.at_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  call.started = std::chrono::steady_clock::now();
  call.method = method;
  call.tool = tool;
  call.arguments = Shortened(arguments_json, kShortArgumentBytes);
  // Times are taken outside the lock; the id is given under it, so ids rise in the order calls
  // enter calls_.
  std::lock_guard<std::mutex> lock(mutex_);
  call.id = next_id_++;
  calls_.push_back(std::move(call));
  // A call dropped here and finished later is not found, and Finish then changes nothing.
  if (calls_.size() > kCapacity) calls_.pop_front();
  return calls_.back().id;
}

void ActivityLog::Finish(uint64_t id, bool failed, const std::string& error) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto call = calls_.rbegin(); call != calls_.rend(); ++call) {
    if (call->id != id) continue;
    call->done = true;
    call->failed = failed;
    call->error = error;
    call->duration_ms = std::chrono::duration<double, std::milli>(now - call->started).count();
    return;
  }
}

VMCPJsonValue ActivityLog::Json() const {
  VMCPJsonValue calls = VMCPJsonValue::MakeArray();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto call = calls_.rbegin(); call != calls_.rend(); ++call) {
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["id"] = static_cast<double>(call->id);
    entry["at"] = static_cast<double>(call->at_ms);
    entry["method"] = call->method;
    if (!call->tool.empty()) entry["tool"] = call->tool;
    entry["arguments"] = call->arguments;
    entry["state"] = !call->done ? "running" : call->failed ? "failed" : "ok";
    if (call->failed) entry["error"] = call->error;
    if (call->done) entry["duration_ms"] = call->duration_ms;
    calls.push_back(std::move(entry));
  }
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["calls"] = std::move(calls);
  return reply;
}

bool ActivityLog::AnyCallSeen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only Begin raises next_id_ here, so this stays true after the first call's entry is dropped.
  return next_id_ > 1;
}

}  // namespace tesk::server
