// The statistics as a client sees them: recorded by the endpoint for every
// request it dispatches and read back through the mcp_stats tool.

#include <gtest/gtest.h>

#include <string>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "mcp/stats/request_stats.h"
#include "tests/stats/fresh_process.h"
#include "tesk/values/value_pool.h"

namespace Qorn::mcp {
namespace {

std::string Call(const std::string& text) { return HandleJsonRpc(text, Tessel::StrongPtr<Qorn::ValuePool>()); }

// The report, read as an agent reads it: the text item of a tools/call result.
VMCPJsonValue ReadStats() {
  std::string error;
  const VMCPJsonValue reply =
      VMCPJsonValue::parse(Call(R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"mcp_stats"}})"), &error);
  EXPECT_EQ(error, "");
  const VMCPJsonValue& content = reply["result"]["content"];
  EXPECT_EQ(content.asArray().size(), 1u);
  EXPECT_FALSE(reply["result"].has("isError"));
  const VMCPJsonValue report = VMCPJsonValue::parse(content.asArray().at(0)["text"].asString(""), &error);
  EXPECT_EQ(error, "");
  return report;
}

double Total(const VMCPJsonValue& report) { return report["total_requests"].asNumber(-1); }

double MethodCount(const VMCPJsonValue& report, const std::string& method) {
  return report["by_method"][method].asNumber(0);
}

TEST(StatsThroughEndpointTest, FirstCallOfAFreshProcessIsMcpStats) {
  ExpectInFreshProcess([] {
    const VMCPJsonValue report = ReadStats();
    EXPECT_EQ(Total(report), 0);
    EXPECT_TRUE(report.has("no_data"));
    EXPECT_LT(report["counting_since_seconds"].asNumber(99), 1.0);
    EXPECT_TRUE(report["by_method"].asObject().empty());
    EXPECT_TRUE(report["recent"].asArray().empty());
    // Reading again still finds nothing: the reads themselves are not counted.
    EXPECT_EQ(Total(ReadStats()), 0);
  });
}

TEST(StatsThroughEndpointTest, EveryDispatchedRequestCountsButMcpStatsReads) {
  struct {
    const char* name;
    std::string message;
    double added_total;
    const char* method;  // its count grows by added_total
  } kCases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 1, "ping"},
      {"a notification without reply", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", 1,
       "notifications/initialized"},
      {"an unknown method", R"({"jsonrpc":"2.0","id":1,"method":"stats/unknown"})", 1, "stats/unknown"},
      {"a batch counts as its elements",
       R"([{"id":1,"method":"ping"},{"method":"ping"},{"id":2,"method":"ping"}])", 3, "ping"},
      {"the statistics resource is a resources/read",
       R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"tesk://mcp-stats"}})", 1,
       "resources/read"},
      {"an mcp_stats call is not counted",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mcp_stats","arguments":{}}})", 0,
       "tools/call"},
      {"a batch of mcp_stats calls neither",
       R"([{"id":1,"method":"tools/call","params":{"name":"mcp_stats"}},{"id":2,"method":"tools/call","params":{"name":"mcp_stats"}}])",
       0, "tools/call"},
      {"no method: not dispatched, not counted", R"({"jsonrpc":"2.0","id":1})", 0, ""},
      {"not an object: not counted", R"([1,2])", 0, ""},
      {"does not parse: not counted", R"({"id":)", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const VMCPJsonValue before = ReadStats();
    Call(c.message);
    const VMCPJsonValue after = ReadStats();
    EXPECT_EQ(Total(after), Total(before) + c.added_total);
    EXPECT_EQ(MethodCount(after, c.method), MethodCount(before, c.method) + c.added_total);
    EXPECT_FALSE(after["by_tool"].has("mcp_stats"));
  }
}

TEST(StatsThroughEndpointTest, ToolCallsAreKnownByToolAndArgumentDigest) {
  // Equal arguments in another key order, and the same call without arguments.
  Call(R"({"id":1,"method":"tools/call","params":{"name":"stats_probe_tool","arguments":{"b":1,"a":"x"}}})");
  Call(R"({"id":2,"method":"tools/call","params":{"arguments":{"a":"x","b":1},"name":"stats_probe_tool"}})");
  Call(R"({"id":3,"method":"tools/call","params":{"name":"stats_probe_tool"}})");
  Call(R"({"id":4,"method":"tools/call","params":{"arguments":{}}})");
  const VMCPJsonValue report = ReadStats();

  const std::vector<VMCPJsonValue>& recent = report["recent"].asArray();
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
    const VMCPJsonValue& entry = recent[recent.size() - 4 + i];
    EXPECT_EQ(entry["method"].asString(""), "tools/call");
    EXPECT_EQ(entry.has("tool"), kExpected[i].tool != nullptr);
    if (kExpected[i].tool) {
      EXPECT_EQ(entry["tool"].asString(""), kExpected[i].tool);
    }
    EXPECT_EQ(entry["args"].asString(""), kExpected[i].args);
  }
  EXPECT_GE(report["by_tool"]["stats_probe_tool"].asNumber(0), 3);

  bool repeat_found = false;
  for (const VMCPJsonValue& repeat : report["repeated_in_recent"].asArray()) {
    if (repeat["tool"].asString("") != "stats_probe_tool") continue;
    EXPECT_EQ(repeat["args"].asString(""), digest);
    EXPECT_EQ(repeat["count"].asNumber(0), 2);
    repeat_found = true;
  }
  EXPECT_TRUE(repeat_found);
}

TEST(StatsThroughEndpointTest, ReconnectingClientIsPointedOut) {
  ExpectInFreshProcess([] {
    for (int i = 0; i < 3; ++i) {
      Call(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
      Call(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
      Call(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"stats_probe_tool"}})");
    }
    const VMCPJsonValue report = ReadStats();
    EXPECT_EQ(report["warning"].asString("").rfind(
                  "'initialize' has been called 3 times against 3 tool calls. ", 0),
              0u)
        << report["warning"].asString("<none>");
    // One more real tool call and the pattern no longer points at reconnection.
    Call(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"stats_probe_tool"}})");
    EXPECT_FALSE(ReadStats().has("warning"));
  });
}

}  // namespace
}  // namespace Qorn::mcp
