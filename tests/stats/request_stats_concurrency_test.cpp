#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mcp/stats/request_stats.h"
#include "mcp/stats/stats_snapshot.h"
#include "tests/support/deadline.h"

namespace Qorn::mcp {
namespace {

// Four threads record while a fifth keeps reading reports: no call may be
// lost, and every report must show one consistent state. The recorders
// wait, half way, for a report read while they are all mid-way, so the
// reader cannot miss the recording however the threads are scheduled.
TEST(RequestStatsConcurrencyTest, RecordersAndReadersShareTheStore) {
  using namespace std::chrono_literals;
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 2000;
  const double total_before = StatsSnapshot()["total_requests"].asNumber(0);

  std::atomic<bool> recording{true};
  std::atomic<int> inconsistent_reports{0};
  std::atomic<int> at_half_way{0};
  std::atomic<int> reads_while_half_way{0};
  std::thread reader([&] {
    while (recording.load()) {
      const bool all_half_way = at_half_way.load() == kThreads;
      const VMCPJsonValue report = StatsSnapshot();
      double by_method_sum = 0;
      for (const auto& [method, count] : report["by_method"].asObject()) {
        by_method_sum += count.asNumber(0);
      }
      if (by_method_sum != report["total_requests"].asNumber(-1)) ++inconsistent_reports;
      if (report["recent"].asArray().size() > 64) ++inconsistent_reports;
      if (all_half_way) ++reads_while_half_way;
    }
  });
  std::vector<std::thread> recorders;
  for (int t = 0; t < kThreads; ++t) {
    recorders.emplace_back([&, t] {
      const std::string tool = "concurrent_" + std::to_string(t);
      for (int i = 0; i < kCallsPerThread; ++i) {
        if (i == kCallsPerThread / 2) {
          ++at_half_way;
          tesk::test::AwaitTrue([&] { return reads_while_half_way.load() > 0; }, 10s,
                          "no report was read while the recorders were half way");
        }
        RecordRequest("tools/call", tool, DigestOf(std::to_string(i)));
      }
    });
  }
  for (std::thread& recorder : recorders) tesk::test::Join(recorder, 10s, "a recorder never finished");
  recording = false;
  tesk::test::Join(reader, 10s, "the reader never stopped");

  const VMCPJsonValue report = StatsSnapshot();
  EXPECT_EQ(inconsistent_reports.load(), 0);
  EXPECT_EQ(report["total_requests"].asNumber(0), total_before + kThreads * kCallsPerThread);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(report["by_tool"]["concurrent_" + std::to_string(t)].asNumber(0), kCallsPerThread);
  }
  EXPECT_EQ(report["recent"].asArray().size(), 64u);
}

}  // namespace
}  // namespace Qorn::mcp
