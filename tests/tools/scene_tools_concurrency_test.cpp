// Scene tools called from several threads at once, reads and writes mixed,
// with the host's update step running in between.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tesk/objects/scheduler.h"
#include "tool_test.h"

namespace Qorn::mcp::testing {
namespace {

using SceneToolsConcurrencyTest = ToolTest;

// Each thread owns one gauge and one dial, g<t> and d<t>, and all of them share "shared". Four
// threads run forty rounds each, so 160 rounds in all.
TEST_F(SceneToolsConcurrencyTest, MixedCallsFromFourThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  const Context viewer = AddViewer("Main view");
  Tessel::StrongPtr<Gauge> shared = Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), "shared"));
  for (int t = 0; t < kThreads; ++t) {
    AddMadeBy(GaugeCreator(), "g" + std::to_string(t));
    AddMadeBy(DialCreator(), "d" + std::to_string(t));
  }

  // The counter is atomic because the lambda runs on the worker threads. ADD_FAILURE also prints
  // the failing reply.
  std::atomic<int> failures{0};
  const auto expect = [&](const VMCPJsonValue& reply, const char* what) {
    if (reply["success"].asBool(false)) return;
    ++failures;
    ADD_FAILURE() << what << ": " << reply.dump();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string gauge = "g" + std::to_string(t);
      const std::string dial = "d" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        const std::string level = std::to_string(round);
        expect(Call("set_parameter", Args({{"object", gauge}, {"parameter", "level"}, {"value", level}})),
               "set own level");
        const VMCPJsonValue own = Call("describe_object", Args({{"object", gauge}}));
        expect(own, "describe own");
        // Row 0 is level, the highest listing level. Only this thread writes its gauge, and the
        // previous round disconnected level, so the value just set must read back.
        if (own["parameters"].asArray().at(0)["value"].asString("") != level) ++failures;
        // Every thread writes a different opacity into the same gauge under the viewer context, so
        // per-viewer writes race on one object.
        expect(Call("set_parameter", Args({{"object", "shared"}, {"parameter", "opacity"},
                                           {"value", "0." + std::to_string(t)}}), viewer),
               "set shared opacity");
        expect(Call("trigger_action", Args({{"object", "shared"}, {"input", "Reset"}})),
               "fire shared");
        expect(Call("connect_objects", Args({{"object", gauge}, {"input", "level"}, {"source", dial}})),
               "connect");
        expect(Call("describe_scene", Args({{"filter", "gauge"}})), "describe scene");
        expect(Call("disconnect_objects", Args({{"object", gauge}, {"input", "level"}})),
               "disconnect");
        expect(Call("list_objects", Args({})), "list");
        // With t from 0 to 3, each thread runs pending work in rounds t, t+8, t+16 and so on.
        // Thread 2, for example, runs it in rounds 2, 10, 18, 26 and 34, so updates interleave
        // with tool calls.
        if (round % 8 == t) Qorn::VScheduler::runPending();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A last run after the joins makes queued work, such as the Reset actions, take effect before
  // the checks.
  Qorn::VScheduler::runPending();

  EXPECT_EQ(failures, 0);
  EXPECT_GE(shared->resets, 1);
  // Each connect was undone by a disconnect in the same round, so no connection may be left.
  EXPECT_EQ(Call("list_objects", Args({}))["connections"].dump(), "[]");
}

}  // namespace
}  // namespace Qorn::mcp::testing
