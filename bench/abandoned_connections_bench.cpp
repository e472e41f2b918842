// What ten thousand abandoned connections cost a running tesk-mcp: clients
// that connect and never send a byte, or send a part of a request head and
// go. Reported per run: the time to get through them, the threads the
// server holds while two hundred are open and afterwards, and how far its
// resident memory grew. The test suite checks a thousand against generous
// bounds; these are the figures to watch.

#include <benchmark/benchmark.h>

#include <algorithm>

#include "tests/support/http_server_process.h"

namespace {

constexpr char kServer[] = TESK_BINARY_DIR "/server/tesk-mcp";

void BM_AbandonedConnections(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  constexpr int kBatch = 200;
  for (auto _ : state) {
    state.PauseTiming();
    tesk::test::HttpServerProcess server(kServer);
    if (server.port() == 0 || server.Ping() != tesk::test::kHttpPong) {
      state.SkipWithError("the server did not start");
      return;
    }
    const long threads_before = server.Status("Threads");
    const long rss_before = server.Status("VmRSS");
    long most_threads = threads_before;
    state.ResumeTiming();

    for (int opened = 0; opened < total; opened += kBatch) {
      const auto batch = tesk::test::OpenAbandonedConnections(server.port(), kBatch);
      if (batch.size() != size_t{kBatch}) {
        state.SkipWithError("a connection was refused");
        return;
      }
      most_threads = std::max(most_threads, server.Status("Threads"));
    }
    const bool answered = server.Ping() == tesk::test::kHttpPong;

    state.PauseTiming();
    if (!answered) {
      state.SkipWithError("no answer after the connections");
      return;
    }
    state.counters["threads_before"] = static_cast<double>(threads_before);
    state.counters["threads_most"] = static_cast<double>(most_threads);
    state.counters["threads_after"] = static_cast<double>(server.Status("Threads"));
    state.counters["rss_growth_kB"] = static_cast<double>(server.Status("VmRSS") - rss_before);
    state.ResumeTiming();
  }
  state.counters["connections_per_s"] =
      benchmark::Counter(static_cast<double>(total) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AbandonedConnections)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
