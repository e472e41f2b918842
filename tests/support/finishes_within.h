// Runs work that a fault would make block forever (a lock never released,
// a loop never stopped), so that the test fails with a message instead of
// hanging until the test runner kills it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tesk::test {

// True when work returned within the limit. The work runs on a thread of its
// own; when it does not return in time that thread is left behind, blocked,
// and the test goes on to report the failure.
inline bool FinishesWithin(std::chrono::seconds limit, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([done, work = std::move(work)] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace tesk::test
