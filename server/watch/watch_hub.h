#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "server/watch/activity_log.h"
#include "server/watch/agent_captures.h"

namespace tesk::server {

// What the watch page learns from the serving side: the agent's activity,
// its captures, and a version per kind of change that an open page's event
// stream waits on. Thread-safe.
class WatchHub {
 public:
  // How far each kind of change has come; a page compares with what it saw.
  struct Versions {
    uint64_t scene = 0, activity = 0, captures = 0;
    friend bool operator==(const Versions&, const Versions&) = default;
  };

  ActivityLog& activity() { return activity_; }
  AgentCaptures& captures() { return captures_; }

  void SceneChanged() { Bump(&Versions::scene); }
  void ActivityChanged() { Bump(&Versions::activity); }
  void CapturesChanged() { Bump(&Versions::captures); }

  // Open pages' event streams: at most kMaxOpenStreams at once (false when
  // full). The first page to open counts as a scene change, since changes
  // made while nobody watched were not followed (see watched).
  bool StreamOpened(int max_open);
  void StreamClosed();
  // True while a page is open.
  bool watched() const;

  Versions Current() const;
  // Waits until the versions differ from seen, the timeout passes or Stop is
  // called; returns the versions then.
  Versions WaitForChange(const Versions& seen, std::chrono::milliseconds timeout) const;
  // Ends every wait, now and later; event streams then close.
  void Stop();
  bool stopped() const;

 private:
  void Bump(uint64_t Versions::*kind);

  ActivityLog activity_;
  AgentCaptures captures_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Versions versions_;
  bool stopped_ = false;
  int open_streams_ = 0;
};

}  // namespace tesk::server
