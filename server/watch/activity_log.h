#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "mcp/json/json_value.h"

namespace tesk::server {

// The agent's calls as a person watching wants to see them: each message's
// method (and tool), a short form of its arguments, whether it is still
// running, succeeded or failed with which error, and how long it took. Keeps
// the most recent kCapacity calls. Thread-safe.
class ActivityLog {
 public:
  static constexpr size_t kCapacity = 200;
  // Longer argument texts are cut to this many bytes (on a character boundary).
  static constexpr size_t kShortArgumentBytes = 160;

  // Records a call that has just begun; returns its id for Finish.
  uint64_t Begin(const std::string& method, const std::string& tool, const std::string& arguments_json);
  // Marks the call done; error empty for success. Unknown ids (a call that
  // fell out of the log meanwhile) are ignored.
  void Finish(uint64_t id, bool failed, const std::string& error);

  // {"calls": [...]}, newest first; each call has "id", "at" (milliseconds
  // since the epoch), "method", "tool" (tool calls only), "arguments",
  // "state" ("running", "ok" or "failed"), "error" (failed only) and
  // "duration_ms" (once done).
  Qorn::mcp::VMCPJsonValue Json() const;
  // True once any request has been recorded.
  bool AnyCallSeen() const;

  // text cut to at most bytes bytes without splitting a UTF-8 character,
  // with "…" appended when it was cut.
  static std::string Shortened(const std::string& text, size_t bytes);

 private:
  struct Call {
    uint64_t id = 0;
    int64_t at_ms = 0;
    std::chrono::steady_clock::time_point started;
    std::string method, tool, arguments;
    bool done = false, failed = false;
    std::string error;
    double duration_ms = 0;
  };

  mutable std::mutex mutex_;
  std::deque<Call> calls_;  // oldest first
  uint64_t next_id_ = 1;
};

}  // namespace tesk::server
