#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "mcp/json/json_value.h"
#include "tesk/core/work_monitor.h"

namespace tesk::server {

// What a transport learns of a message before it is handled: whether it is a
// single request, its id, the tool it calls, its progress token, and, for
// notifications/cancelled, the request it cancels.
struct MessageFacts {
  bool is_request = false;            // one JSON object with a method and an id
  std::string id;                     // the id as JSON text, when is_request
  std::string tool;                   // tools/call: the tool's name
  Qorn::mcp::VMCPJsonValue progress_token;  // Null when none was asked for
  std::string cancels;                // notifications/cancelled: the requestId as JSON text
};
MessageFacts ReadMessageFacts(const std::string& text);

// The work of one request: sends notifications/progress for its token (at
// most every 100 ms, progress always rising across the steps of the work)
// and tells the kernels when the client cancelled it or went away.
class RequestWork : public Qorn::WorkMonitor {
 public:
  // send delivers one notification text; false means the client is gone,
  // which cancels the work. Without a token nothing is sent, unless
  // keep_alive: then send gets "" as often as it would get progress, for a
  // transport that learns of a client gone only by writing to it.
  using Send = std::function<bool(const std::string& notification)>;
  static constexpr std::chrono::milliseconds kMinimumInterval{100};
  RequestWork(Qorn::mcp::VMCPJsonValue progress_token, Send send,
              std::chrono::milliseconds minimum_interval = kMinimumInterval, bool keep_alive = false);

  void progress(double done, double total, const std::string& message) override;
  bool cancelled() const override { return cancelled_.load(); }
  void cancel() { cancelled_ = true; }

 private:
  using Clock = std::chrono::steady_clock;

  const Qorn::mcp::VMCPJsonValue token_;
  const Send send_;
  const Clock::duration minimum_interval_;
  const bool keep_alive_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  // Steps follow one another; each adds its units after those of the steps before.
  std::string step_;
  double step_base_ = 0;
  double step_done_ = 0;
  double step_total_ = 0;
  double sent_ = -1;
  Clock::time_point last_send_{};
};

// The text of notifications/progress.
std::string ProgressNotification(const Qorn::mcp::VMCPJsonValue& token, double progress, double total,
                                 const std::string& message);

}  // namespace tesk::server
