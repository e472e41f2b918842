/*
 * Counts open event streams and keeps version counters under one mutex. Each change bumps a
 * counter and wakes every waiter on the condition variable. WaitForChange sleeps on it until the
 * versions differ from the caller's, the timeout passes, or Stop is set.
 */
#include "server/watch/watch_hub.h"

namespace tesk::server {

bool WatchHub::StreamOpened(int max_open) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_streams_ >= max_open) return false;
    // Only the first open stream bumps the scene version; with one stream open, a second just
    // returns true.
    if (open_streams_++ > 0) return true;
    ++versions_.scene;
  }
  // The notify comes after the lock is released, so woken waiters need not block on the mutex.
  changed_.notify_all();
  return true;
}

void WatchHub::StreamClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  --open_streams_;
}

bool WatchHub::watched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_streams_ > 0;
}

WatchHub::Versions WatchHub::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return versions_;
}

WatchHub::Versions WatchHub::WaitForChange(const Versions& seen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return stopped_ || !(versions_ == seen); });
  return versions_;
}

void WatchHub::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool WatchHub::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void WatchHub::Bump(uint64_t Versions::*kind) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++(versions_.*kind);
  }
  changed_.notify_all();
}

}  // namespace tesk::server
