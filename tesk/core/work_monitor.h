#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

namespace Qorn {

// Whoever waits for long work (a file read, a computation) and wants to hear
// how far it got, or to stop it. The thread that starts the work installs one
// with WorkScope; the heavy kernels find it with CurrentWork() and report
// through a WorkTracker. Implementations must be thread-safe: kernels report
// from every thread of the pool.
class WorkMonitor {
 public:
  virtual ~WorkMonitor() = default;
  // done of total units of the step named by message (total 0: not known).
  // Steps follow one another; a new step starts from 0 again.
  virtual void progress(double done, double total, const std::string& message) = 0;
  // True once the work should stop; it then stops at its next check.
  virtual bool cancelled() const = 0;
};

// Thrown by work that stopped because its monitor was cancelled. What it was
// computing is dropped; nothing half done is published.
class WorkCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the work was cancelled"; }
};

// The monitor of the work this thread runs, or nullptr when nobody listens.
WorkMonitor* CurrentWork();

// Installs monitor as this thread's for the scope's life (nullptr: none).
class WorkScope {
 public:
  explicit WorkScope(WorkMonitor* monitor);
  ~WorkScope();
  WorkScope(const WorkScope&) = delete;
  WorkScope& operator=(const WorkScope&) = delete;

 private:
  WorkMonitor* previous_;
};

// One step of a kernel: counts the units done, from any thread, and passes
// them to the monitor that was current where the tracker was made, at most
// every few tens of milliseconds so that counting stays cheap. Kernels call
// advance() at least every ~50 ms of work; workers skip the rest of their
// work once stopped() and the kernel's own thread then calls check(), which
// throws WorkCancelled. Without a monitor every call is a no-op.
class WorkTracker {
 public:
  WorkTracker(std::uint64_t total, std::string message);

  void advance(std::uint64_t units = 1);
  bool stopped() const { return monitor_ && monitor_->cancelled(); }
  // Throws WorkCancelled when the work was cancelled.
  void check() const;
  // For a loop of cheap units (samples, lines, records) on one thread: call
  // it before each unit with how many units are done. The first call and
  // every kCallsPerCheck-th after it check (throwing WorkCancelled) and
  // report done, so a loop needs no bookkeeping of its own.
  static constexpr std::uint64_t kCallsPerCheck = 4096;
  void reach(std::uint64_t done);

 private:
  using Clock = std::chrono::steady_clock;

  WorkMonitor* monitor_;
  std::uint64_t total_;
  std::string message_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::int64_t> nextReport_{0};  // Clock ticks
  std::uint64_t reachCalls_ = 0;
};

}  // namespace Qorn
