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
#include "server/scene_changes.h"
#include "tesk/core/work_monitor.h"
#include "tesk/objects/scheduler.h"
#include "tests/server/gated_doubler.h"
#include "tests/support/deadline.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

using namespace std::chrono_literals;
using Qorn::mcp::VMCPJsonValue;

using test::Gate;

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
  std::string CreateDoubler(Gate& gate, const std::string& identifier = "GatedDoubler") {
    const std::string creator = AddCreator(test::GatedDoublerInfo(identifier), test::GatedDoublerFactory(gate));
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
  test::Await(gate.started, 10s, "the change's computation never started");

  // Reads answer from the committed scene, and a change of something else
  // goes through, while the computation holds on.
  VMCPJsonValue scene;
  test::FinishesWithin(10s, "a read or another change waited for the computation under way", [&] {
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
    scene = test::Parse(AnswerMessage(
        R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":"tesk://scene"}})", {}));
  });
  EXPECT_TRUE(scene.has("result")) << scene.dump();
  EXPECT_EQ(ResultOf(doubler), "0");
  EXPECT_FALSE(changed.has("success"));  // still waiting for its result

  gate.released = true;
  test::Join(changing_client, 10s, "the change was never answered after its computation ended");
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
  test::Await(gate.started, 10s, "the change's computation never started");
  work.cancel();
  test::Join(changing_client, 10s, "the cancelled change was never answered");
  EXPECT_EQ(changed["error"]["code"].asNumber(0), -32800) << changed.dump();
  EXPECT_EQ(ResultOf(doubler), "0");

  // The next change computes as usual.
  gate.released = true;
  EXPECT_TRUE(Call("set_parameter", test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "5"}}))
                  ["success"].asBool(false));
  EXPECT_EQ(ResultOf(doubler), "10");
}

// A cancelled change is taken back: the scene is as it was before it, the
// object keeps its output and is not queued to compute it again.
TEST_F(ComputationTest, CancelledChangeIsTakenBack) {
  Gate open;
  open.released = true;
  Gate held;
  const std::string source = CreateDoubler(open, "OpenDoubler");
  const std::string doubler = CreateDoubler(held);
  ASSERT_TRUE(Call("set_parameter", test::Object({{"object", source}, {"parameter", "Go"}, {"value", "4"}}))
                  ["success"].asBool(false));
  const struct {
    const char* name;
    const char* tool;
    VMCPJsonValue args;
  } kCases[] = {
      {"a written value", "set_parameter",
       test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "21"}})},
      {"a connection", "connect_objects", test::Object({{"object", doubler}, {"input", "Go"}, {"source", source}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string before = CurrentSceneScript();
    held.started = false;
    RequestWork work(VMCPJsonValue(), {});
    VMCPJsonValue changed;
    std::thread changing_client([&] {
      Qorn::WorkScope scope(&work);
      changed = Call(c.tool, c.args);
    });
    test::Await(held.started, 10s, "the change's computation never started");
    EXPECT_NE(CurrentSceneScript(), before);  // the change is made while it computes
    work.cancel();
    test::Join(changing_client, 10s, "the cancelled change was never answered");
    EXPECT_EQ(changed["error"]["code"].asNumber(0), -32800) << changed.dump();
    EXPECT_EQ(CurrentSceneScript(), before);
    EXPECT_EQ(ResultOf(doubler), "0");
    EXPECT_EQ(Qorn::VScheduler::pendingCount(), 0u);
  }
}

// What another client wrote while the cancelled change computed stays, even
// where it wrote over that change.
TEST_F(ComputationTest, TakingBackKeepsWhatAnotherClientWroteMeanwhile) {
  Gate gate;
  const std::string doubler = CreateDoubler(gate);
  RequestWork work(VMCPJsonValue(), {});
  VMCPJsonValue first, second;
  std::thread first_client([&] {
    Qorn::WorkScope scope(&work);
    first = Call("set_parameter", test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "21"}}));
  });
  test::Await(gate.started, 10s, "the first change's computation never started");
  gate.started = false;
  // Written at once; its update then waits for the computation under way.
  std::thread second_client([&] {
    second = Call("set_parameter", test::Object({{"object", doubler}, {"parameter", "Go"}, {"value", "7"}}));
  });
  test::AwaitTrue([&] { return CurrentSceneScript().find(doubler + ".Go = 7") != std::string::npos; }, 10s,
                  "the second change never reached the scene while the first computed");
  work.cancel();
  test::Join(first_client, 10s, "the cancelled first change was never answered");
  EXPECT_EQ(first["error"]["code"].asNumber(0), -32800) << first.dump();
  test::Await(gate.started, 10s, "the second change's computation never started");  // from 7
  EXPECT_NE(CurrentSceneScript().find(doubler + ".Go = 7"), std::string::npos) << CurrentSceneScript();
  gate.released = true;
  test::Join(second_client, 10s, "the second change was never answered after its computation ended");
  EXPECT_TRUE(second["success"].asBool(false)) << second.dump();
  EXPECT_EQ(ResultOf(doubler), "14");
}

}  // namespace
}  // namespace tesk::server
