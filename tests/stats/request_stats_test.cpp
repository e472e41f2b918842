#include "mcp/stats/request_stats.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/stats/stats_snapshot.h"
#include "tests/stats/fresh_process.h"
#include "tests/stats/recent_calls.h"

namespace Qorn::mcp {
namespace {

// These tests share one process-wide store, so they look only at what their
// own calls changed and give their calls tool names nobody else uses.

TEST(RequestStatsTest, RingKeepsTheLast64CallsOldestFirst) {
  auto record_calls = [](int from, int to) {
    for (int i = from; i < to; ++i) RecordRequest("tools/call", "ring_" + std::to_string(i), "");
  };
  auto expected_ring = [](int from, int to) {
    std::vector<std::string> ring;
    for (int i = from; i < to; ++i) ring.push_back("tools/call ring_" + std::to_string(i));
    return ring;
  };

  record_calls(0, 65);
  VMCPJsonValue report = StatsSnapshot();
  EXPECT_EQ(RecentCalls(report), expected_ring(1, 65)) << "the first of 65 calls must be gone";

  // 63 more wrap the ring once fully, whatever slot it started at.
  record_calls(65, 128);
  report = StatsSnapshot();
  EXPECT_EQ(RecentCalls(report), expected_ring(64, 128));

  const std::vector<VMCPJsonValue>& recent = report["recent"].asArray();
  for (size_t i = 1; i < recent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(recent[i - 1]["seconds_ago"].asNumber(-1), recent[i]["seconds_ago"].asNumber(-1));
  }
  EXPECT_GT(recent.front()["seconds_ago"].asNumber(-1), recent.back()["seconds_ago"].asNumber(-1));
}

// How long this process has run, by the kernel's account: an upper bound on
// how long anything in it can have counted.
double ProcessAgeSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command name's closing parenthesis start at the
  // third; the 22nd is the start time in clock ticks after boot.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - std::stod(field) / ticks +
         1 / ticks;
}

// Rates checked against what the test knows for itself: how many calls it
// made, and bounds on when, read from its own clock around them.
TEST(RequestStatsTest, RatesFollowFromKnownCountsAndTimes) {
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  constexpr auto kGap = std::chrono::milliseconds(30);

  const Clock::time_point start = Clock::now();
  const VMCPJsonValue before = StatsSnapshot();
  const Clock::time_point first_call = Clock::now();
  for (int i = 0; i < 32; ++i) RecordRequest("ping", "", "");
  std::this_thread::sleep_for(kGap);  // at least this long between the halves, whatever the load
  for (int i = 0; i < 32; ++i) RecordRequest("ping", "", "");
  const Clock::time_point last_call = Clock::now();
  const VMCPJsonValue report = StatsSnapshot();
  const Clock::time_point end = Clock::now();

  const double total = report["total_requests"].asNumber(-1);
  EXPECT_EQ(total - before["total_requests"].asNumber(0), 64);
  const double counted_longer_by =
      report["counting_since_seconds"].asNumber(-1) - before["counting_since_seconds"].asNumber(0);
  EXPECT_GE(counted_longer_by, seconds(last_call - first_call));
  EXPECT_LE(counted_longer_by, seconds(end - start));
  // Counting began before the first of these calls and after the process
  // started, which bounds the whole-life rate from both sides.
  const double age = ProcessAgeSeconds();
  EXPECT_LE(report["counting_since_seconds"].asNumber(-1), age);
  const double rate = report["requests_per_second"].asNumber(-1);
  EXPECT_GE(rate, total / age);
  EXPECT_LE(rate, total / seconds(last_call - first_call));

  // The ring holds exactly these 64 calls: 63 intervals within a window
  // at least the gap long and at most the whole run.
  ASSERT_EQ(report["recent"].asArray().size(), 64u);
  const double window = report["recent_window_seconds"].asNumber(-1);
  EXPECT_GE(window, seconds(kGap));
  EXPECT_LE(window, seconds(last_call - first_call));
  const double recent_rate = report["recent_requests_per_second"].asNumber(-1);
  EXPECT_GE(recent_rate, 63 / seconds(last_call - first_call));
  EXPECT_LE(recent_rate, 63 / seconds(kGap));
}

// The whole-life rate counts from when counting began (the store's first
// use), not from the process's start: in a process that lived a while
// before its first call, the two differ.
TEST(RequestStatsTest, TheWholeLifeRateCountsFromWhenCountingBegan) {
  ExpectInFreshProcess([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the process ages before anything is counted
    for (int i = 0; i < 10; ++i) RecordRequest("ping", "", "");
    const VMCPJsonValue report = StatsSnapshot();
    const double since = report["counting_since_seconds"].asNumber(-1);
    EXPECT_LT(since, ProcessAgeSeconds() - 0.3);
    EXPECT_DOUBLE_EQ(report["requests_per_second"].asNumber(-1), 10 / since);
  });
}

TEST(RequestStatsTest, RepeatsAreCallsEqualInMethodToolAndArguments) {
  struct {
    const char* tool;
    std::vector<std::string> args;
    double expected_count;  // 0: no repeat reported for this tool
  } kCases[] = {
      {"repeat_same_args", {"{\"x\":1}", "{\"x\":1}", "{\"x\":1}"}, 3},
      {"repeat_other_args", {"{\"x\":1}", "{\"x\":2}", "{\"x\":3}"}, 0},
      {"repeat_twice_then_other", {"{}", "{\"y\":0}", "{}"}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tool);
    for (const std::string& args : c.args) RecordRequest("tools/call", c.tool, DigestOf(args));
    const VMCPJsonValue report = StatsSnapshot();

    std::vector<const VMCPJsonValue*> repeats;
    for (const VMCPJsonValue& repeat : report["repeated_in_recent"].asArray()) {
      if (repeat["tool"].asString("") == c.tool) repeats.push_back(&repeat);
    }
    if (c.expected_count == 0) {
      EXPECT_TRUE(repeats.empty());
      continue;
    }
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ((*repeats[0])["method"].asString(""), "tools/call");
    EXPECT_EQ((*repeats[0])["args"].asString(""), DigestOf(c.args[0]));
    EXPECT_EQ((*repeats[0])["count"].asNumber(0), c.expected_count);
  }
}

TEST(RequestStatsTest, RepeatedCallWithoutToolShowsOnlyItsMethod) {
  RecordRequest("ping", "", "");
  RecordRequest("ping", "", "");
  const VMCPJsonValue report = StatsSnapshot();
  bool found = false;
  for (const VMCPJsonValue& repeat : report["repeated_in_recent"].asArray()) {
    if (repeat["method"].asString("") != "ping") continue;
    found = true;
    EXPECT_FALSE(repeat.has("tool"));
    EXPECT_FALSE(repeat.has("args"));
    EXPECT_GE(repeat["count"].asNumber(0), 2);
  }
  EXPECT_TRUE(found);
}

TEST(FreshStatsStoreTest, OneCallHasNoWindowAndNoRepeats) {
  ExpectInFreshProcess([] {
    RecordRequest("initialize", "", "");
    const VMCPJsonValue report = StatsSnapshot();
    EXPECT_EQ(report["total_requests"].asNumber(-1), 1);
    EXPECT_FALSE(report.has("no_data"));
    EXPECT_EQ(RecentCalls(report), std::vector<std::string>{"initialize"});
    EXPECT_FALSE(report.has("recent_window_seconds"));
    EXPECT_FALSE(report.has("recent_requests_per_second"));
    EXPECT_FALSE(report.has("repeated_in_recent"));
  });
}

}  // namespace
}  // namespace Qorn::mcp
