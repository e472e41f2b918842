/*
 * Builds the mcp_stats reply from the shared statistics store and registers it as a built-in tool.
 * StatsSnapshot holds the store's mutex for the whole build, so the totals, the per-name counts
 * and the ring all come from one moment. Helpers turn counts into JSON numbers, order the ring
 * oldest first, render each ring entry and group identical recent calls. Fields that would be
 * meaningless, such as rates over a zero interval or an empty repeat list, are left out rather
 * than written as zero.
 */
#include "mcp/stats/stats_snapshot.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/stats/internal/request_store.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNoData[] =
    "No calls have been recorded. If counting_since_seconds is also near zero, the counters were "
    "created by THIS read and the window has only just opened - come back later rather than "
    "reading a zero as 'the endpoint is quiet'.";

constexpr char kNote[] =
    "Counts every JSON-RPC call dispatched since the counters were first touched (see "
    "counting_since_seconds), one per call so a batch counts as its elements. Reads of mcp_stats "
    "itself are deliberately not counted. 'recent' is a fixed ring of the last 64 calls - a "
    "pattern, not a history; there is no log.";

// Converted through integral nanoseconds, so 1.5 s of steady-clock time gives 1.5.
double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count() * 1e-9;
}

// JSON numbers are doubles, so each count is written as a double.
VMCPJsonValue Count(uint64_t n) { return VMCPJsonValue(static_cast<double>(n)); }

VMCPJsonValue CountsObject(const std::map<std::string, uint64_t>& counts) {
  VMCPJsonValue object = VMCPJsonValue::MakeObject();
  // The source map is walked in key order and the object keeps keys sorted, so names come out in
  // byte order.
  for (const auto& [name, count] : counts) object[name] = Count(count);
  return object;
}

// Oldest first: by index while the ring fills, from nextSlot once it is full.
std::vector<const RecentCall*> RingInCallOrder(const RequestStats& store) {
  std::vector<const RecentCall*> calls;
  calls.reserve(store.recent.size());
  // A full ring with nextSlot 5 lists slots 5 through 63 and then 0 through 4; a filling ring of
  // 10 entries lists 0 through 9.
  const size_t start = store.recent.size() < RequestStats::kRingSize ? 0 : store.nextSlot;
  for (size_t k = 0; k < store.recent.size(); ++k) {
    calls.push_back(&store.recent[(start + k) % store.recent.size()]);
  }
  return calls;
}

VMCPJsonValue RecentEntry(const RecentCall& call, Clock::time_point now) {
  VMCPJsonValue entry = VMCPJsonValue::MakeObject();
  entry["seconds_ago"] = SecondsBetween(call.at, now);
  entry["method"] = call.method;
  // An empty tool and empty args mark a call that was not a tool call, so those fields are
  // omitted.
  if (!call.tool.empty()) entry["tool"] = call.tool;
  if (!call.args.empty()) entry["args"] = call.args;
  return entry;
}

// Calls that occur two or more times in the ring, equal in method, tool and
// argument digest, in byte order of that key.
VMCPJsonValue RepeatedCalls(const std::vector<const RecentCall*>& calls) {
  std::map<std::string, uint64_t> counts;
  for (const RecentCall* call : calls) {
    // Tabs join the three fields into one map key, so equal calls count together and the map
    // orders them by that key.
    ++counts[call->method + '\t' + call->tool + '\t' + call->args];
  }
  VMCPJsonValue repeated = VMCPJsonValue::MakeArray();
  for (const auto& [key, count] : counts) {
    if (count < 2) continue;
    // The key is split back at its first two tabs: tools/call, foo and ab12cd34 seen three times
    // give one entry with method tools/call, tool foo, args ab12cd34 and count 3.
    const size_t first_tab = key.find('\t');
    const size_t second_tab = key.find('\t', first_tab + 1);
    const std::string tool = key.substr(first_tab + 1, second_tab - first_tab - 1);
    const std::string args = key.substr(second_tab + 1);
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["method"] = key.substr(0, first_tab);
    if (!tool.empty()) entry["tool"] = tool;
    if (!args.empty()) entry["args"] = args;
    entry["count"] = Count(count);
    repeated.push_back(entry);
  }
  return repeated;
}

uint64_t CountOf(const std::map<std::string, uint64_t>& counts, const std::string& key) {
  const auto found = counts.find(key);
  return found == counts.end() ? 0 : found->second;
}

}  // namespace

VMCPJsonValue StatsSnapshot() {
  RequestStats& store = TheRequestStats();
  // Held until the reply is built, so a concurrent RecordRequest cannot change the store between
  // fields.
  const std::lock_guard<std::mutex> lock(store.mutex);
  const Clock::time_point now = Clock::now();

  VMCPJsonValue report = SuccessReply();
  const double elapsed = SecondsBetween(store.countingSince, now);
  report["counting_since_seconds"] = elapsed;
  report["total_requests"] = Count(store.totalRequests);
  // Skipped when the window is zero, so the rate never divides by it.
  if (elapsed > 0) report["requests_per_second"] = store.totalRequests / elapsed;
  if (store.totalRequests == 0) report["no_data"] = kNoData;
  report["by_method"] = CountsObject(store.byMethod);
  report["by_tool"] = CountsObject(store.byTool);

  const std::vector<const RecentCall*> calls = RingInCallOrder(store);
  VMCPJsonValue recent = VMCPJsonValue::MakeArray();
  for (const RecentCall* call : calls) recent.push_back(RecentEntry(*call, now));
  report["recent"] = recent;
  // A rate needs two calls, because n calls span n - 1 gaps: 5 calls over 2 seconds give 2 per
  // second.
  if (calls.size() >= 2) {
    const double window = SecondsBetween(calls.front()->at, calls.back()->at);
    report["recent_window_seconds"] = window;
    if (window > 0) report["recent_requests_per_second"] = (calls.size() - 1) / window;
  }

  VMCPJsonValue repeated = RepeatedCalls(calls);
  // Written only when at least one call repeats.
  if (!repeated.asArray().empty()) report["repeated_in_recent"] = repeated;

  const uint64_t inits = CountOf(store.byMethod, "initialize");
  const uint64_t tool_calls = CountOf(store.byMethod, "tools/call");
  // Warns when there are at least three initialize calls and no more tool calls than that: 4 and 4
  // warn, while 3 and 10 do not.
  if (inits >= 3 && inits >= tool_calls) {
    report["warning"] = "'initialize' has been called " + std::to_string(inits) +
                        " times against " + std::to_string(tool_calls) +
                        " tool calls. A client establishes a session once and then issues tool "
                        "calls, so this points at repeated reconnection rather than at work anyone "
                        "requested - check for stale or duplicated MCP server registrations on the "
                        "client side.";
  }
  report["note"] = kNote;
  return report;
}

namespace {

// Ignores both the arguments and the context and returns the snapshot as is.
VMCPJsonValue RunStats(const ToolArguments&, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  return StatsSnapshot();
}

}  // namespace

// Its name matches the one RecordRequest skips, which keeps reads of this tool out of the counts;
// the annotations mark it read-only and idempotent.
const BuiltinTool kMcpStatsTool = {
    .name = "mcp_stats",
    .description =
        "What this MCP endpoint has actually been asked, since the library was loaded: a count per "
        "JSON-RPC method and per tool, the request rate, and a ring of the most recent calls with "
        "a hash of their arguments - so an identical request repeated shows up as a repeat rather "
        "than having to be eyeballed. Use it when an endpoint seems busy without anyone asking it "
        "for anything: a client establishes a session once and then issues tool calls, so "
        "'initialize' counts that rival the tool calls mean the session is being re-established "
        "over and over, which is client-side churn rather than work. Reading this is not itself "
        "counted. Costs nothing and needs no restart or environment variable, so it also works on "
        "an instance that is already misbehaving.",
    .parameters = {},
    .context = ContextArgument::kIgnored,
    .run = RunStats,
    .title = "MCP statistics",
    .annotations = {.read_only = true, .idempotent = true},
};

}  // namespace Qorn::mcp
