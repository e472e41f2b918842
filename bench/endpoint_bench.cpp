// What one message costs the endpoint, transport excluded: the cheapest
// request (ping) and the largest fixed reply (tools/list, about 35 kB).

#include <benchmark/benchmark.h>

#include <string>

#include "mcp/endpoint/handle_json_rpc.h"

namespace {

using Qorn::mcp::HandleJsonRpc;

// Fails loudly before timing, so a broken path cannot look fast.
void CheckReply(benchmark::State& state, const std::string& request, const std::string& expected_start,
                size_t min_size) {
  const std::string reply = HandleJsonRpc(request, {});
  if (reply.rfind(expected_start, 0) != 0 || reply.size() < min_size) {
    state.SkipWithError(("unexpected reply: " + reply.substr(0, 200)).c_str());
  }
}

void BM_Ping(benchmark::State& state) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  CheckReply(state, request, R"({"id":1,"jsonrpc":"2.0","result":{}})", 0);
  for (auto _ : state) benchmark::DoNotOptimize(HandleJsonRpc(request, {}));
}
BENCHMARK(BM_Ping);

void BM_ToolsList(benchmark::State& state) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  CheckReply(state, request, R"({"id":1,"jsonrpc":"2.0","result":{"tools":[{"description")", 30000);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = HandleJsonRpc(request, {});
    bytes += reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ToolsList);

}  // namespace
