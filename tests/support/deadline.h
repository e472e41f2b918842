// Bounds for the waits a fault would make endless: a lock never released, a
// computation that never starts or never stops, a reply that never comes.
// When a bound runs out, the test process ends at once with a message that
// names what did not happen. It ends rather than fails and goes on, because
// the blocked thread would stay behind and could later touch the test's
// objects after they were freed; and a hang would show only as the test
// runner's timeout, minutes later and without saying where.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tesk::test {

// Ends the test process, naming the running test and what did not happen.
[[noreturn]] inline void EndTestProcess(const std::string& what) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "\n[  FAILED  ] %s%s%s: %s; ending the test process\n", test ? test->test_suite_name() : "",
               test ? "." : "", test ? test->name() : "", what.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// Ends the test process when it is still alive after limit; what says what
// did not happen by then ("the computation never started").
class Deadline {
 public:
  Deadline(std::chrono::seconds limit, std::string what)
      : watchdog_([this, limit, what = std::move(what)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!changed_.wait_for(lock, limit, [this] { return met_; }))
            EndTestProcess(what + " (waited " + std::to_string(limit.count()) + " s)");
        }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      met_ = true;
    }
    changed_.notify_all();
    watchdog_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool met_ = false;
  std::thread watchdog_;  // last, so that it starts once the members it reads exist
};

// Returns once flag is true; the flag's writer notifies it.
inline void Await(const std::atomic<bool>& flag, std::chrono::seconds limit, const std::string& what) {
  const Deadline deadline(limit, what);
  flag.wait(false);
}

// Returns once condition() holds, asking it again and again.
inline void AwaitTrue(const std::function<bool()>& condition, std::chrono::seconds limit, const std::string& what) {
  const Deadline deadline(limit, what);
  while (!condition()) std::this_thread::yield();
}

// Runs work, which a fault would keep from returning.
inline void FinishesWithin(std::chrono::seconds limit, const std::string& what, const std::function<void()>& work) {
  const Deadline deadline(limit, what);
  work();
}

inline void Join(std::thread& thread, std::chrono::seconds limit, const std::string& what) {
  FinishesWithin(limit, what, [&] { thread.join(); });
}

template <typename T>
T Get(std::future<T>& future, std::chrono::seconds limit, const std::string& what) {
  const Deadline deadline(limit, what);
  return future.get();
}

}  // namespace tesk::test
