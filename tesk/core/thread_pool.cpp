/*
 * Runs loops by publishing a task, a count and a new generation under the mutex, then waking the
 * workers. Workers and the caller claim indices from one atomic counter. Every side spins briefly
 * before sleeping on a condition variable. run returns only once every task has finished and no
 * worker is still inside the loop.
 */
#include "tesk/core/thread_pool.h"

#include <algorithm>
#include <chrono>

namespace Qorn {

namespace {

// This flag sends a nested run down the inline path instead of to loopMutex_, which the outer loop
// already holds.
thread_local bool insideTask = false;

// Long enough to bridge the gap between the loops of one frame, short
// enough that an idle pool costs next to nothing.
constexpr auto kSpinTime = std::chrono::microseconds(50);

// Waits until done() holds or kSpinTime has passed, whichever comes first.
template <class Done>
void SpinUntil(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }
}

struct InsideTask {
  bool previous = insideTask;
  InsideTask() { insideTask = true; }
  ~InsideTask() { insideTask = previous; }
};

}  // namespace

ThreadPool::ThreadPool(int threads) {
  // The loop starts at 1 because the caller of run is the remaining thread. A value of 1 or less
  // starts no workers.
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return pool;
}

void ThreadPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (workers_.empty() || count < 2 || insideTask) {
    InsideTask inside;
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  std::lock_guard<std::mutex> loopLock(loopMutex_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A worker late for the previous loop may still be looking at it.
    idle_.wait(lock, [this] { return busyWorkers_ == 0; });
    task_ = &task;
    count_ = count;
    finished_ = 0;
    next_.store(0);
    ++generation_;
  }
  wake_.notify_all();
  runTasks();
  // Spinning first lets a loop that finishes within microseconds return without sleeping. The
  // locked wait then confirms the condition.
  SpinUntil([this] { return finished_ == count_ && busyWorkers_ == 0; });
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return finished_ == count_ && busyWorkers_ == 0; });
  task_ = nullptr;
}

void ThreadPool::work() {
  std::uint64_t seen = 0;
  for (;;) {
    SpinUntil([&] { return stop_ || generation_ != seen; });
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    // Recording the generation lets a worker join each loop at most once.
    seen = generation_;
    ++busyWorkers_;
    lock.unlock();
    runTasks();
    lock.lock();
    if (--busyWorkers_ == 0) idle_.notify_all();
  }
}

void ThreadPool::runTasks() {
  InsideTask inside;
  for (;;) {
    // fetch_add gives every index to exactly one thread, and the first index past count_ ends that
    // thread's share.
    const std::size_t i = next_.fetch_add(1);
    if (i >= count_) return;
    (*task_)(i);
    std::lock_guard<std::mutex> lock(mutex_);
    if (++finished_ == count_) idle_.notify_all();
  }
}

IndexRange PartOf(std::size_t total, std::size_t parts, std::size_t part) {
  // For example, total 10 in 3 parts gives [0,3), [3,6) and [6,10). Multiplying before dividing
  // makes adjacent ranges meet exactly.
  return {total * part / parts, total * (part + 1) / parts};
}

}  // namespace Qorn
