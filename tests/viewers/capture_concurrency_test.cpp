/*
 * Checks that screenshot captures made on several threads run one render at a time, and that a
 * capture arriving during another waits and then succeeds instead of failing. The first test holds
 * one render open on a signal, learns through the capture wait hook that the second capture has
 * reached the guard, and only then releases the first. The second test sends many captures at one
 * viewer from four threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp/viewers/capture_screenshot.h"
#include "tests/support/signal.h"
#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

using tesk::test::Signal;

class CaptureConcurrencyTest : public ViewerToolTest {};

TEST_F(CaptureConcurrencyTest, ACaptureOnAnotherThreadWaitsForTheRunningOneAndThenSucceeds) {
  std::atomic<int> rendering{0}, most_at_once{0};
  std::mutex order_mutex;
  std::vector<std::string> order;
  // Counts renders in progress, keeps the highest count seen and records each event in order;
  // most_at_once must end at 1.
  const auto track = [&](const std::string& event, int change) {
    const int now = rendering += change;
    int most = most_at_once.load();
    // On failure, compare_exchange_weak reloads 'most', so the loop ends once the stored maximum
    // is at least 'now'.
    while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
    }
    std::lock_guard<std::mutex> lock(order_mutex);
    order.push_back(event);
  };

  Signal first_rendering, release_first;
  auto slow = Tessel::MakeStrong<PatternRenderer>();
  slow->duringRender = [&] {
    track("first begins", +1);
    first_rendering.Raise();
    // The first render stays blocked here until the second capture is known to be waiting.
    EXPECT_TRUE(release_first.WaitFor()) << "the first render was never released";
    track("first ends", -1);
  };
  auto quick = Tessel::MakeStrong<PatternRenderer>();
  quick->duringRender = [&] {
    track("second begins", +1);
    track("second ends", -1);
  };
  AddPatternViewer("Slow", slow);
  AddPatternViewer("Quick", quick);

  VMCPJsonValue first_reply, second_reply;
  std::thread first([&] {
    first_reply = CallTool("capture_screenshot", Args({{"viewer", "Slow"}, {"width", 16}, {"height", 16}})).reply;
  });
  ASSERT_TRUE(first_rendering.WaitFor()) << "the first capture never rendered";
  // Released only once the second capture is provably waiting at the guard.
  Signal second_waiting;
  // The hook is installed after the first capture is already rendering, so it is raised by the
  // second one.
  Qorn::mcp::SetCaptureWaitHookForTesting([&] { second_waiting.Raise(); });
  std::thread second([&] {
    second_reply = CallTool("capture_screenshot", Args({{"viewer", "Quick"}, {"width", 16}, {"height", 16}})).reply;
  });
  const bool second_waited = second_waiting.WaitFor();
  release_first.Raise();
  first.join();
  second.join();
  // Cleared so that the hook, which refers to this test's locals, is not called in later tests.
  Qorn::mcp::SetCaptureWaitHookForTesting({});

  EXPECT_TRUE(second_waited) << "the second capture did not wait at the guard";
  EXPECT_TRUE(first_reply["success"].asBool(false)) << first_reply.dump();
  EXPECT_TRUE(second_reply["success"].asBool(false)) << second_reply.dump() << " (waited rather than refused)";
  EXPECT_EQ(most_at_once.load(), 1) << "renders never overlap";
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second begins", "second ends"}));
}

TEST_F(CaptureConcurrencyTest, ManyThreadsCaptureOneViewerAndAllGetTheirImage) {
  auto renderer = Tessel::MakeStrong<PatternRenderer>();
  AddPatternViewer("Shared", renderer);
  constexpr int kThreads = 4, kCapturesEach = 5;
  std::atomic<int> images{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread asks for its own width, so a matching colour width shows the image came from
    // that thread's own call.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCapturesEach; ++i) {
        const ToolResult result =
            CallTool("capture_screenshot", Args({{"width", 8 + t}, {"height", 6}, {"depth", (i % 2) == 0}}));
        if (!result.reply["success"].asBool(false)) ++failures;
        if (!result.images.empty() && result.color().width == static_cast<uint32_t>(8 + t)) ++images;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(images.load(), kThreads * kCapturesEach);
}

}  // namespace
}  // namespace viewer_test
