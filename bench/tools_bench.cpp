// What the scene tools cost through the endpoint, transport excluded:
// describe_scene over scenes of growing size (it walks every object, lists
// at most 60) and one set_parameter write with its read-back.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mcp/endpoint/handle_json_rpc.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"
#include "tesk/values/enum_value.h"

namespace {

using Qorn::mcp::HandleJsonRpc;

// A typical processing object: a few ranged numbers, a choice, one output.
class Stage : public Qorn::VObject {
 public:
  Stage() {
    addInput<double>("input", 0.0, {.listingLevel = 5});
    addInput<double>("gain", 1.0, {.help = "Scale factor", .listingLevel = 4, .min = 0.0, .max = 10.0});
    addInput<double>("offset", 0.0, {.listingLevel = 3, .contextScoped = true});
    addInput<Qorn::VEnum>("mode", Qorn::VEnum({"linear", "log"}), {.listingLevel = 2});
    addOutput<double>("output", 0.0);
  }
};

// Objects stage0, stage1, ...; every other one is fed by the one before it.
class Scene {
 public:
  explicit Scene(int size) {
    for (int i = 0; i < size; ++i) {
      auto stage = Qorn::VObject::create<Stage>("stage" + std::to_string(i));
      if (i % 2 == 1) stage->attach("input", objects_.back(), "output");
      objects_.push_back(stage);
    }
  }
  ~Scene() {
    for (const auto& object : objects_) object->remove();
    Qorn::VScheduler::runPending();
  }

 private:
  std::vector<Tessel::StrongPtr<Qorn::VObject>> objects_;
};

std::string ToolCall(const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}";
}

// Fails loudly before timing, so a broken path cannot look fast.
bool CheckReply(benchmark::State& state, const std::string& request, const std::string& expected) {
  const std::string reply = HandleJsonRpc(request, {});
  if (reply.find(expected) != std::string::npos && reply.find(R"(\"success\":true)") != std::string::npos)
    return true;
  state.SkipWithError(("unexpected reply: " + reply.substr(0, 300)).c_str());
  return false;
}

void BM_DescribeScene(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Scene scene(size);
  const std::string request = ToolCall("describe_scene", "{}");
  const std::string count = R"(\"count\":)" + std::to_string(size);
  if (!CheckReply(state, request, count)) return;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = HandleJsonRpc(request, {});
    bytes += reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["objects"] = size;
}
BENCHMARK(BM_DescribeScene)->Arg(60)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_DescribeSceneFiltered(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  const std::string request = ToolCall("describe_scene", R"({"filter":"stage99"})");
  if (!CheckReply(state, request, R"(\"count\":11)")) return;  // stage99, stage990..999
  for (auto _ : state) benchmark::DoNotOptimize(HandleJsonRpc(request, {}));
}
BENCHMARK(BM_DescribeSceneFiltered)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SetParameter(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  const std::string request =
      ToolCall("set_parameter", R"({"object":"stage500","parameter":"gain","value":"2.5"})");
  if (!CheckReply(state, request, R"(\"value\":\"2.5\")")) return;
  // Every write queues the object's update; the queue keeps one entry per
  // object, so it does not grow while the loop runs.
  for (auto _ : state) benchmark::DoNotOptimize(HandleJsonRpc(request, {}));
  Qorn::VScheduler::runPending();
}
BENCHMARK(BM_SetParameter)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
