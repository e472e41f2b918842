// A long computation runs without the scene lock: while one client's change
// is being computed, other clients are answered from the committed scene; the
// changing client hears back once the result is committed, and a cancelled
// computation leaves the previous output in place.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "server/message_handler.h"
#include "server/request_work.h"
#include "tesk/core/work_monitor.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

// What the test holds its computation with.
struct Gate {
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
};

// Doubles its input "Go" into "Result"; the computation reports that it
// started, then works until the gate opens or its request is cancelled.
class GatedDoubler : public Qorn::VObject {
 public:
  explicit GatedDoubler(Gate& gate) : gate_(gate) {
    addInput<int>("Go", 0, {.help = "The number to double", .min = 0, .max = 1000});
    result_ = addOutput<int>("Result", 0, {.help = "Go, doubled"});
  }

  Qorn::UpdateComputation prepareUpdate(const Tessel::StrongPtr<Qorn::ValuePool>& context) override {
    const int go = readInput<int>("Go", context);
    const Tessel::StrongPtr<GatedDoubler> self(this);
    return [self, go, context]() -> Qorn::UpdateCommit {
      Qorn::WorkTracker tracker(0, "doubling");
      self->gate_.started = true;
      self->gate_.started.notify_all();
      while (!self->gate_.released) {
        tracker.check();
        tracker.advance();
        std::this_thread::yield();
      }
      return [self, go, context] { self->result_->setValue(go * 2, context); };
    };
  }

 private:
  Gate& gate_;
  Tessel::StrongPtr<Qorn::VValueParameter<int>> result_;
};

// A tools/call through the server's handling, update step included; the
// tool's own reply, or the JSON-RPC reply when there is no tool reply.
VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args) {
  VMCPJsonValue request = test::Object({{"jsonrpc", "2.0"}, {"id", 1.0}, {"method", "tools/call"}});
  request["params"] = test::Object({{"name", tool}, {"arguments", args}});
  const VMCPJsonValue reply = test::Parse(AnswerMessage(request.dump(), {}));
  if (!reply.has("result")) return reply;
  return test::Parse(reply["result"]["content"].asArray().back()["text"].asString(""));
}

class ComputationTest : public test::SceneTest {
 protected:
  // A gated doubler made through create_object; its handle.
  std::string CreateDoubler(Gate& gate) {
    const std::string creator =
        AddCreator({.name = "Test/GatedDoubler", .identifier = "GatedDoubler", .category = "Test",
                    .summary = "Doubles a number, slowly", .description = "For tests", .quality = 3000},
                   [&gate](const Qorn::VCreationRequest& request) {
                     return Tessel::StrongPtr<Qorn::VObject>(Qorn::VObject::create<GatedDoubler>(request.name, gate));
                   });
    const VMCPJsonValue created = Call("create_object", test::Object({{"creator", creator}}));
    EXPECT_TRUE(created["success"].asBool(false)) << created.dump();
    return created["object"].asString("");
  }

  static std::string ResultOf(const std::string& handle) {
    auto object = Tessel::DynamicCast<Qorn::VObject>(
        Qorn::VManagedObject::find(typeid(Qorn::VObject), handle).lock());
    return object ? object->getOutput("Result")->getValueAsText({}) : "(gone)";
  }
};

TEST_F(ComputationTest, OtherClientsAreAnsweredWhileAComputationRuns) {
  Gate gate;
  const std::string doubler = CreateDoubler(gate);
  VMCPJsonValue changed;
  std::thread changing_client([&] {
    changed = Call("set_parameter", test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "21"}}));
  });
  gate.started.wait(false);

  // Reads answer from the committed scene, and a change of something else
  // goes through, while the computation holds on.
  for (const auto& [tool, args] : std::initializer_list<std::pair<const char*, VMCPJsonValue>>{
           {"describe_object", test::Object({{"object", doubler}})},
           {"list_objects", VMCPJsonValue::MakeObject()},
           {"describe_scene", VMCPJsonValue::MakeObject()},
           {"list_contexts", VMCPJsonValue::MakeObject()},
           {"mcp_stats", VMCPJsonValue::MakeObject()},
           {"create_object", test::Object({{"creator", "Test/GatedDoubler"}})},
       }) {
    SCOPED_TRACE(tool);
    EXPECT_TRUE(Call(tool, args)["success"].asBool(false));
  }
  const VMCPJsonValue scene = test::Parse(AnswerMessage(
      R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"tesk://scene"}})", {}));
  EXPECT_TRUE(scene.has("result")) << scene.dump();
  EXPECT_EQ(ResultOf(doubler), "0");
  EXPECT_FALSE(changed.has("success"));  // still waiting for its result

  gate.released = true;
  changing_client.join();
  EXPECT_TRUE(changed["success"].asBool(false)) << changed.dump();
  EXPECT_EQ(ResultOf(doubler), "42");
}

TEST_F(ComputationTest, CancelledComputationKeepsThePreviousOutput) {
  Gate gate;
  const std::string doubler = CreateDoubler(gate);
  RequestWork work(VMCPJsonValue(), {});
  VMCPJsonValue changed;
  std::thread changing_client([&] {
    Qorn::WorkScope scope(&work);
    changed = Call("set_parameter", test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "21"}}));
  });
  gate.started.wait(false);
  work.cancel();
  changing_client.join();
  EXPECT_EQ(changed["error"]["code"].asNumber(0), kRequestCancelled) << changed.dump();
  EXPECT_EQ(ResultOf(doubler), "0");

  // The next change computes as usual.
  gate.released = true;
  EXPECT_TRUE(Call("set_parameter", test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "5"}}))
                  ["success"].asBool(false));
  EXPECT_EQ(ResultOf(doubler), "10");
}

}  // namespace
}  // namespace tesk::server
