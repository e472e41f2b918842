// A one-way signal between threads: raised once, waited for by any number.
// The wait is bounded, so a test whose code under test never raises it
// fails with a message instead of hanging until the test runner gives up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tesk::test {

class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }

  // True when the signal was raised within the limit.
  bool WaitFor(std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return raised_; });
  }

  bool raised() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace tesk::test
