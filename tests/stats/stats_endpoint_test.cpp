// The statistics as a client sees them: recorded by the endpoint for every
// request it dispatches and read back through the mcp_stats tool.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "mcp/stats/request_stats.h"
#include "tests/stats/fresh_process.h"
#include "tests/stats/recent_calls.h"
#include "tesk/values/value_pool.h"

namespace Qorn::mcp {
namespace {

// Every test reaches the endpoint only through this, with an empty ValuePool pointer, so each
// message goes through the same dispatch that records the statistics.
std::string Call(const std::string& text) { return HandleJsonRpc(text, Tessel::StrongPtr<Qorn::ValuePool>()); }

// The report, read as an agent reads it: the text item of a tools/call result.
VMCPJsonValue ReadStats() {
  std::string error;
  const VMCPJsonValue reply =
      VMCPJsonValue::parse(Call(R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"mcp_stats"}})"), &error);
  EXPECT_EQ(error, "");
  const VMCPJsonValue& content = reply["result"]["content"];
  EXPECT_EQ(content.asArray().size(), 1u);
  // A successful read shows as isError being absent, not as false.
  EXPECT_FALSE(reply["result"].has("isError"));
  // The report is itself JSON held in the text member, so it is parsed a second time; the error
  // string is reused and checked again below.
  const VMCPJsonValue report = VMCPJsonValue::parse(content.asArray().at(0)["text"].asString(""), &error);
  EXPECT_EQ(error, "");
  return report;
}

// The fallback of -1 makes a missing total_requests fail any comparison with a real count instead
// of passing as zero.
double Total(const VMCPJsonValue& report) { return report["total_requests"].asNumber(-1); }

double MethodCount(const VMCPJsonValue& report, const std::string& method) {
  // A method not yet listed reads as 0, so before-and-after differences work for it; the empty
  // method name of the uncounted cases reads 0 on both sides.
  return report["by_method"][method].asNumber(0);
}

std::map<std::string, double> ToolCounts(const VMCPJsonValue& report) {
  std::map<std::string, double> counts;
  // Copies by_tool into a map so the whole set of tool counts can be compared at once; a count
  // that is not a number becomes -1 and shows up as a mismatch.
  for (const auto& [name, count] : report["by_tool"].asObject()) counts[name] = count.asNumber(-1);
  return counts;
}

// Compared verbatim with EXPECT_EQ, so any change to the endpoint's wording must be repeated here.
constexpr char kNoData[] =
    "No calls have been recorded. If counting_since_seconds is also near zero, the counters were "
    "created by THIS read and the window has only just opened - come back later rather than "
    "reading a zero as 'the endpoint is quiet'.";

// Also compared verbatim; its claims are the ones the tests below check: batches count per
// element, mcp_stats reads are skipped, and the ring holds the last 64 calls.
constexpr char kNote[] =
    "Counts every JSON-RPC call dispatched since the counters were first touched (see "
    "counting_since_seconds), one per call so a batch counts as its elements. Reads of mcp_stats "
    "itself are deliberately not counted. 'recent' is a fixed ring of the last 64 calls - a "
    "pattern, not a history; there is no log.";

TEST(StatsThroughEndpointTest, FirstCallOfAFreshProcessIsMcpStats) {
  // A fresh process guarantees that no earlier call is in the counters and that this read is the
  // first to touch them.
  ExpectInFreshProcess([] {
    const VMCPJsonValue report = ReadStats();
    EXPECT_TRUE(report["success"].asBool(false));
    EXPECT_EQ(Total(report), 0);
    EXPECT_EQ(report["no_data"].asString(""), kNoData);
    EXPECT_EQ(report["note"].asString(""), kNote);
    // The window opened by this very read must be under one second old.
    EXPECT_GE(report["counting_since_seconds"].asNumber(-1), 0);
    EXPECT_LT(report["counting_since_seconds"].asNumber(99), 1.0);
    // Both containers must be present as empty objects, not left out.
    for (const char* container : {"by_method", "by_tool"}) {
      SCOPED_TRACE(container);
      EXPECT_EQ(report[container].kind(), VMCPJsonValue::Object);
      EXPECT_TRUE(report[container].asObject().empty());
    }
    EXPECT_EQ(report["recent"].kind(), VMCPJsonValue::Array);
    EXPECT_TRUE(report["recent"].asArray().empty());
    // Members that need recorded calls are left out entirely while nothing has been recorded.
    for (const char* absent : {"recent_window_seconds", "recent_requests_per_second",
                               "repeated_in_recent", "warning"}) {
      SCOPED_TRACE(absent);
      EXPECT_FALSE(report.has(absent));
    }
    // Reading again still finds nothing: the reads themselves are not counted.
    EXPECT_EQ(Total(ReadStats()), 0);
  });
}

// This test shares its process with other tests, so each case compares a read taken before its
// message with one taken after, never absolute numbers.
TEST(StatsThroughEndpointTest, EveryDispatchedRequestCountsButMcpStatsReads) {
  // A tool call without arguments is recorded with the digest of JSON null, so its ring entry ends
  // in " #" and that digest.
  const std::string no_arguments = " #" + DigestOf("null");
  struct {
    const char* name;
    std::string message;
    const char* method;  // its count grows by the number of entries the ring gains
    const char* tool;    // nullptr: no tool count grows
    std::vector<std::string> ring;  // the entries the ring gains, oldest first
  } kCases[] = {
      {"initialize", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       "initialize", nullptr, {"initialize"}},
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "ping", nullptr, {"ping"}},
      {"a notification without reply", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       "notifications/initialized", nullptr, {"notifications/initialized"}},
      {"an unknown method", R"({"jsonrpc":"2.0","id":1,"method":"stats/unknown"})", "stats/unknown", nullptr,
       {"stats/unknown"}},
      {"a tool call counts by tool too",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stats_count_tool"}})",
       "tools/call", "stats_count_tool", {"tools/call stats_count_tool" + no_arguments}},
      {"a tool call without a name counts by method only, its arguments digested",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", "tools/call", nullptr,
       {"tools/call #77074ba4"}},
      {"a batch counts as its elements",
       R"([{"id":1,"method":"ping"},{"method":"ping"},{"id":2,"method":"ping"}])", "ping", nullptr,
       {"ping", "ping", "ping"}},
      {"the statistics resource is a resources/read",
       R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"tesk://mcp-stats"}})",
       "resources/read", nullptr, {"resources/read"}},
      {"an mcp_stats call is not counted",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mcp_stats","arguments":{}}})",
       "tools/call", nullptr, {}},
      {"a batch of mcp_stats calls neither",
       R"([{"id":1,"method":"tools/call","params":{"name":"mcp_stats"}},{"id":2,"method":"tools/call","params":{"name":"mcp_stats"}}])",
       "tools/call", nullptr, {}},
      {"no method: not dispatched, not counted", R"({"jsonrpc":"2.0","id":1})", "", nullptr, {}},
      {"not an object: not counted", R"([1,2])", "", nullptr, {}},
      {"does not parse: not counted", R"({"id":)", "", nullptr, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const VMCPJsonValue before = ReadStats();
    Call(c.message);
    const VMCPJsonValue after = ReadStats();
    // The entries a case adds are also how much the total and the method count grow: 3 for the
    // three-element batch, 0 for mcp_stats reads and for messages never dispatched.
    const double added = static_cast<double>(c.ring.size());
    EXPECT_EQ(Total(after), Total(before) + added);
    EXPECT_EQ(MethodCount(after, c.method), MethodCount(before, c.method) + added);
    std::map<std::string, double> tools = ToolCounts(before);
    // Only a named tool other than mcp_stats gains a by_tool count; every other tool count must
    // stay exactly as it was.
    if (c.tool) tools[c.tool] += added;
    EXPECT_EQ(ToolCounts(after), tools);
    std::vector<std::string> ring = RecentCalls(before);
    // The expected ring is the previous one plus this case's entries, cut to the newest 64: for
    // example, 63 entries plus a three-ping batch make 66, and the oldest 2 are dropped.
    ring.insert(ring.end(), c.ring.begin(), c.ring.end());
    if (ring.size() > 64) ring.erase(ring.begin(), ring.end() - 64);
    EXPECT_EQ(RecentCalls(after), ring);
  }
}

TEST(StatsThroughEndpointTest, ToolCallsAreKnownByToolAndArgumentDigest) {
  // Equal arguments in another key order, and the same call without arguments.
  Call(R"({"id":1,"method":"tools/call","params":{"name":"stats_probe_tool","arguments":{"b":1,"a":"x"}}})");
  // The same arguments as the first call in another key order; both must get the same digest.
  Call(R"({"id":2,"method":"tools/call","params":{"arguments":{"a":"x","b":1},"name":"stats_probe_tool"}})");
  Call(R"({"id":3,"method":"tools/call","params":{"name":"stats_probe_tool"}})");
  // No tool name here, so this entry must have no tool member, and its args digest is that of an
  // empty object.
  Call(R"({"id":4,"method":"tools/call","params":{"arguments":{}}})");
  const VMCPJsonValue report = ReadStats();

  const std::vector<VMCPJsonValue>& recent = report["recent"].asArray();
  // ASSERT stops the test when there are fewer than four entries, because the loop below indexes
  // the last four.
  ASSERT_GE(recent.size(), 4u);
  const std::string digest = DigestOf(R"({"a":"x","b":1})");
  struct {
    const char* tool;  // nullptr: no tool member
    std::string args;
  } kExpected[] = {
      {"stats_probe_tool", digest}, {"stats_probe_tool", digest}, {"stats_probe_tool", DigestOf("null")},
      {nullptr, DigestOf("{}")}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The last four ring entries are this test's calls, oldest first, since nothing is called
    // between them and the read.
    const VMCPJsonValue& entry = recent[recent.size() - 4 + i];
    EXPECT_EQ(entry["method"].asString(""), "tools/call");
    EXPECT_EQ(entry.has("tool"), kExpected[i].tool != nullptr);
    if (kExpected[i].tool) {
      EXPECT_EQ(entry["tool"].asString(""), kExpected[i].tool);
    }
    EXPECT_EQ(entry["args"].asString(""), kExpected[i].args);
  }
  // At least 3 rather than exactly 3, because other tests in the same process also call
  // stats_probe_tool.
  EXPECT_GE(report["by_tool"]["stats_probe_tool"].asNumber(0), 3);

  bool repeat_found = false;
  // Every repeated_in_recent entry for stats_probe_tool must carry the shared digest and a count
  // of 2, the two calls with equal arguments; the call without arguments has another digest.
  for (const VMCPJsonValue& repeat : report["repeated_in_recent"].asArray()) {
    if (repeat["tool"].asString("") != "stats_probe_tool") continue;
    EXPECT_EQ(repeat["args"].asString(""), digest);
    EXPECT_EQ(repeat["count"].asNumber(0), 2);
    repeat_found = true;
  }
  // Makes sure that at least one such entry exists, since the loop alone would pass on an empty
  // list.
  EXPECT_TRUE(repeat_found);
}

// The cases mark the boundary: a warning for 3 initialize against 3 tool calls and for 12 against
// 0, none for 3 against 4 or for 2 against 0.
TEST(StatsThroughEndpointTest, WarnsWhenInitializeKeepsUpWithToolCalls) {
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
      {3, 4, nullptr},  // one more real tool call, and the pattern no longer points at reconnection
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
    // Each case runs in a fresh process, so the counters hold exactly that case's calls.
    ExpectInFreshProcess([&c] {
      for (int i = 0; i < c.inits; ++i) {
        Call(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
      }
      for (int i = 0; i < c.tool_calls; ++i) {
        Call(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"stats_probe_tool"}})");
      }
      // Other methods and mcp_stats reads do not weigh in.
      Call(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
      Call(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
      // The first read is taken and thrown away, so the check below also proves that a read leaves
      // the counts unchanged.
      ReadStats();
      const VMCPJsonValue report = ReadStats();
      if (c.warning == nullptr) {
        // Any unexpected warning text is printed with the failure.
        EXPECT_FALSE(report.has("warning")) << report["warning"].asString("");
      } else {
        EXPECT_EQ(report["warning"].asString(""), c.warning);
      }
    });
  }
}

}  // namespace
}  // namespace Qorn::mcp
