#include "mcp/stats/request_stats.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/stats/stats_snapshot.h"
#include "tests/stats/fresh_process.h"

namespace Qorn::mcp {
namespace {

// These tests share one process-wide store, so they look only at what their
// own calls changed and give their calls tool names nobody else uses.

std::map<std::string, double> Counts(const VMCPJsonValue& report, const char* member) {
  std::map<std::string, double> counts;
  for (const auto& [name, count] : report[member].asObject()) counts[name] = count.asNumber(-1);
  return counts;
}

double CountOf(const VMCPJsonValue& report, const char* member, const std::string& name) {
  return report[member][name].asNumber(0);
}

// One ring entry as "method tool #args", leaving out the members that are absent.
std::string Describe(const VMCPJsonValue& entry) {
  std::string text = entry["method"].asString("<no method>");
  if (entry.has("tool")) text += " " + entry["tool"].asString("<not a string>");
  if (entry.has("args")) text += " #" + entry["args"].asString("<not a string>");
  return text;
}

std::vector<std::string> Ring(const VMCPJsonValue& report) {
  std::vector<std::string> ring;
  for (const VMCPJsonValue& entry : report["recent"].asArray()) ring.push_back(Describe(entry));
  return ring;
}

std::vector<std::string> Newest(const VMCPJsonValue& report, size_t n) {
  const std::vector<std::string> ring = Ring(report);
  if (ring.size() < n) return ring;
  return {ring.end() - static_cast<std::ptrdiff_t>(n), ring.end()};
}

TEST(RequestStatsTest, CountsEachCallByMethodAndOnlyToolCallsByTool) {
  struct Call {
    const char* method;
    const char* tool;
    std::string args;
  };
  const Call kCalls[] = {
      {"initialize", "", ""},
      {"ping", "", ""},
      {"tools/call", "stats_count_tool", DigestOf("{}")},
      // A tools/call without a name still has its arguments digested.
      {"tools/call", "", DigestOf("null")},
      {"stats/never-heard-of", "", ""},
  };
  const VMCPJsonValue before = StatsSnapshot();
  for (const Call& call : kCalls) RecordRequest(call.method, call.tool, call.args);
  const VMCPJsonValue after = StatsSnapshot();

  EXPECT_EQ(after["total_requests"].asNumber(0), before["total_requests"].asNumber(0) + 5);
  struct {
    const char* method;
    double added;
  } kByMethod[] = {
      {"initialize", 1}, {"ping", 1}, {"tools/call", 2}, {"stats/never-heard-of", 1}};
  for (const auto& c : kByMethod) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(CountOf(after, "by_method", c.method), CountOf(before, "by_method", c.method) + c.added);
  }
  EXPECT_EQ(CountOf(after, "by_tool", "stats_count_tool"), 1);
  EXPECT_FALSE(after["by_tool"].has(""));
  EXPECT_EQ(Newest(after, 5), (std::vector<std::string>{
                                  "initialize",
                                  "ping",
                                  "tools/call stats_count_tool #" + DigestOf("{}"),
                                  "tools/call #77074ba4",
                                  "stats/never-heard-of",
                              }));
}

TEST(RequestStatsTest, McpStatsCallsChangeNothing) {
  RecordRequest("ping", "", "");
  const VMCPJsonValue before = StatsSnapshot();
  RecordRequest("tools/call", "mcp_stats", DigestOf("{}"));
  RecordRequest("tools/call", "mcp_stats", "");
  const VMCPJsonValue after = StatsSnapshot();

  EXPECT_EQ(after["total_requests"].asNumber(-1), before["total_requests"].asNumber(-2));
  EXPECT_EQ(Counts(after, "by_method"), Counts(before, "by_method"));
  EXPECT_EQ(Counts(after, "by_tool"), Counts(before, "by_tool"));
  EXPECT_FALSE(after["by_tool"].has("mcp_stats"));
  EXPECT_EQ(Ring(after), Ring(before));
}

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
  EXPECT_EQ(Ring(report), expected_ring(1, 65)) << "the first of 65 calls must be gone";

  // 63 more wrap the ring once fully, whatever slot it started at.
  record_calls(65, 128);
  report = StatsSnapshot();
  EXPECT_EQ(Ring(report), expected_ring(64, 128));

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

constexpr char kNoData[] =
    "No calls have been recorded. If counting_since_seconds is also near zero, the counters were "
    "created by THIS read and the window has only just opened - come back later rather than "
    "reading a zero as 'the endpoint is quiet'.";

constexpr char kNote[] =
    "Counts every JSON-RPC call dispatched since the counters were first touched (see "
    "counting_since_seconds), one per call so a batch counts as its elements. Reads of mcp_stats "
    "itself are deliberately not counted. 'recent' is a fixed ring of the last 64 calls - a "
    "pattern, not a history; there is no log.";

TEST(FreshStatsStoreTest, FirstReadOpensAnEmptyWindow) {
  ExpectInFreshProcess([] {
    const VMCPJsonValue report = StatsSnapshot();
    EXPECT_TRUE(report["success"].asBool(false));
    EXPECT_EQ(report["total_requests"].asNumber(-1), 0);
    EXPECT_EQ(report["no_data"].asString(""), kNoData);
    EXPECT_EQ(report["note"].asString(""), kNote);
    EXPECT_GE(report["counting_since_seconds"].asNumber(-1), 0);
    EXPECT_LT(report["counting_since_seconds"].asNumber(99), 1.0);
    for (const char* container : {"by_method", "by_tool"}) {
      SCOPED_TRACE(container);
      EXPECT_EQ(report[container].kind(), VMCPJsonValue::Object);
      EXPECT_TRUE(report[container].asObject().empty());
    }
    EXPECT_EQ(report["recent"].kind(), VMCPJsonValue::Array);
    EXPECT_TRUE(report["recent"].asArray().empty());
    for (const char* absent : {"recent_window_seconds", "recent_requests_per_second",
                               "repeated_in_recent", "warning"}) {
      SCOPED_TRACE(absent);
      EXPECT_FALSE(report.has(absent));
    }
  });
}

TEST(FreshStatsStoreTest, OneCallHasNoWindowAndNoRepeats) {
  ExpectInFreshProcess([] {
    RecordRequest("initialize", "", "");
    const VMCPJsonValue report = StatsSnapshot();
    EXPECT_EQ(report["total_requests"].asNumber(-1), 1);
    EXPECT_FALSE(report.has("no_data"));
    EXPECT_EQ(Ring(report), std::vector<std::string>{"initialize"});
    EXPECT_FALSE(report.has("recent_window_seconds"));
    EXPECT_FALSE(report.has("recent_requests_per_second"));
    EXPECT_FALSE(report.has("repeated_in_recent"));
  });
}

TEST(FreshStatsStoreTest, WarnsWhenInitializeKeepsUpWithToolCalls) {
  struct {
    int inits;
    int tool_calls;
    const char* warning;  // nullptr: no warning
  } kCases[] = {
      {3, 3,
       "'initialize' has been called 3 times against 3 tool calls. A client establishes a session "
       "once and then issues tool calls, so this points at repeated reconnection rather than at "
       "work anyone requested - check for stale or duplicated MCP server registrations on the "
       "client side."},
      {3, 4, nullptr},
      {2, 0, nullptr},
      {12, 0,
       "'initialize' has been called 12 times against 0 tool calls. A client establishes a "
       "session once and then issues tool calls, so this points at repeated reconnection rather "
       "than at work anyone requested - check for stale or duplicated MCP server registrations "
       "on the client side."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.inits) + " initialize, " + std::to_string(c.tool_calls) +
                 " tools/call");
    ExpectInFreshProcess([&c] {
      for (int i = 0; i < c.inits; ++i) RecordRequest("initialize", "", "");
      for (int i = 0; i < c.tool_calls; ++i) RecordRequest("tools/call", "list_objects", "");
      // Other methods and mcp_stats reads do not weigh in.
      RecordRequest("ping", "", "");
      RecordRequest("tools/call", "mcp_stats", "");
      const VMCPJsonValue report = StatsSnapshot();
      if (c.warning == nullptr) {
        EXPECT_FALSE(report.has("warning")) << report["warning"].asString("");
      } else {
        EXPECT_EQ(report["warning"].asString(""), c.warning);
      }
    });
  }
}

}  // namespace
}  // namespace Qorn::mcp
