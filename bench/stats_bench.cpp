// Cost of recording one call in the request statistics, which the endpoint
// pays on every request.

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "mcp/stats/request_stats.h"
#include "mcp/stats/stats_snapshot.h"

namespace {

using Qorn::mcp::DigestOf;
using Qorn::mcp::RecordRequest;
using Qorn::mcp::StatsSnapshot;

// Fails the run when recording is not counted, so a broken fast path cannot
// look good.
bool RecordingIsCounted() {
  const double before = StatsSnapshot()["total_requests"].asNumber(0);
  RecordRequest("ping", "", "");
  return StatsSnapshot()["total_requests"].asNumber(0) == before + 1;
}

void BM_RecordRequestPing(benchmark::State& state) {
  // Other threads wait at the loop's start, so only one checks.
  if (state.thread_index() == 0 && !RecordingIsCounted()) state.SkipWithError("RecordRequest did not count the call");
  const std::string method = "ping";
  const std::string empty;
  for (auto _ : state) RecordRequest(method, empty, empty);
}
BENCHMARK(BM_RecordRequestPing);
BENCHMARK(BM_RecordRequestPing)->Threads(4)->UseRealTime();

void BM_RecordRequestToolCall(benchmark::State& state) {
  if (!RecordingIsCounted()) state.SkipWithError("RecordRequest did not count the call");
  const std::string method = "tools/call";
  const std::string tool = "describe_object";
  const std::string digest = DigestOf(R"({"context":"MonoViewer","object":"Isosurface"})");
  for (auto _ : state) RecordRequest(method, tool, digest);
}
BENCHMARK(BM_RecordRequestToolCall);

// The digest the endpoint computes per tools/call, by argument size.
void BM_DigestOf(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'x');
  if (DigestOf("a") != "e40c292c") state.SkipWithError("DigestOf gives a wrong hash");
  for (auto _ : state) benchmark::DoNotOptimize(DigestOf(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DigestOf)->Arg(64)->Arg(1024)->Arg(16384);

void BM_StatsSnapshotFullRing(benchmark::State& state) {
  for (int i = 0; i < 64; ++i) RecordRequest("tools/call", "tool_" + std::to_string(i % 8), "");
  for (auto _ : state) benchmark::DoNotOptimize(StatsSnapshot());
}
BENCHMARK(BM_StatsSnapshotFullRing);

}  // namespace
