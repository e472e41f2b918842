#include "tesk/core/work_monitor.h"

#include <utility>

namespace Qorn {
namespace {

thread_local WorkMonitor* tCurrentWork = nullptr;

// Often enough for a monitor that sends at most every 100 ms and checks a
// dropped connection on every report; rare enough to cost nothing.
constexpr std::chrono::milliseconds kReportInterval{20};

}  // namespace

WorkMonitor* CurrentWork() { return tCurrentWork; }

WorkScope::WorkScope(WorkMonitor* monitor) : previous_(tCurrentWork) { tCurrentWork = monitor; }

WorkScope::~WorkScope() { tCurrentWork = previous_; }

WorkTracker::WorkTracker(std::uint64_t total, std::string message)
    : monitor_(CurrentWork()), total_(total), message_(std::move(message)) {
  if (monitor_) monitor_->progress(0, static_cast<double>(total_), message_);
}

void WorkTracker::advance(std::uint64_t units) {
  if (!monitor_) return;
  const std::uint64_t done = done_.fetch_add(units, std::memory_order_relaxed) + units;
  const std::int64_t now = Clock::now().time_since_epoch().count();
  std::int64_t due = nextReport_.load(std::memory_order_relaxed);
  if (now < due) return;
  const std::int64_t next = now + std::chrono::duration_cast<Clock::duration>(kReportInterval).count();
  // One thread reports per interval; the others go on working.
  if (!nextReport_.compare_exchange_strong(due, next, std::memory_order_relaxed)) return;
  monitor_->progress(static_cast<double>(done), static_cast<double>(total_), message_);
}

void WorkTracker::reach(std::uint64_t done) {
  if (!monitor_ || reachCalls_++ % kCallsPerCheck != 0) return;
  check();
  const std::uint64_t before = done_.load(std::memory_order_relaxed);
  if (done > before) advance(done - before);
}

void WorkTracker::check() const {
  if (stopped()) throw WorkCancelled();
}

}  // namespace Qorn
