#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Qorn {

// Worker threads that share the tasks of one loop at a time. The caller of
// run() works too, so a pool of n threads starts n - 1 workers and a pool of
// one runs everything on the caller.
//
// Results never depend on the thread count as long as each task writes only
// its own part of the output: callers split their work into tasks whose
// boundaries do not change the outcome.
//
// Thread-safe: loops from several threads run one after another. A task that
// itself calls run() on any pool gets its loop run inline on its own thread,
// so nesting never deadlocks.
//
// A thread that runs out of work looks for more for a few tens of
// microseconds before it sleeps, so that loops in quick succession (the
// passes of one frame) do not each wait for the system to wake a thread.
class ThreadPool {
 public:
  // threads is the total including the caller; less than 1 counts as 1.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process's pool, one thread per hardware thread.
  static ThreadPool& Shared();

  int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls task(i) once for every i in [0, count) and returns when all have
  // returned. Tasks must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void work();
  void runTasks();

  std::vector<std::thread> workers_;
  std::mutex loopMutex_;  // one loop at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  // Changed under mutex_; atomic so that a spinning thread may look at them
  // without it.
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> busyWorkers_{0};
  std::atomic<std::size_t> finished_{0};
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
};

// Splits [0, total) into `parts` ranges of nearly equal size; part p is
// [begin, end). The ranges depend only on their arguments.
struct IndexRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
IndexRange PartOf(std::size_t total, std::size_t parts, std::size_t part);

}  // namespace Qorn
