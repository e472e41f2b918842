// Long work with the journal on, through the HTTP transport wired as the
// server wires it: another client's change goes through while a first
// client's change computes, the journal keeps every change in the order the
// scene took it, a cancelled change leaves no trace, and a resume brings the
// scene back exactly.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "server/journal/journal_session.h"
#include "server/message_handler.h"
#include "server/scene_changes.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tests/server/gated_doubler.h"
#include "tests/server/http_test_server.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

class JournaledLongWorkTest : public test::SceneTest {
 protected:
  void SetUp() override {
    Qorn::RegisterBuiltinCreators();
    AddCreator(test::GatedDoublerInfo(), test::GatedDoublerFactory(gate_));
    char state_dir[] = "/tmp/tesk-journaled-XXXXXX";
    ASSERT_NE(::mkdtemp(state_dir), nullptr);
    options_.state_dir = state_dir;
    options_.scene_name = "long";
    Start();
  }
  void TearDown() override {
    gate_.released = true;
    Stop();
    std::filesystem::remove_all(options_.state_dir);
    SceneTest::TearDown();
  }

  // As the server starts: the journal taken and resumed when there is one,
  // then told of every change before its reply leaves.
  void Start() {
    journal_ = std::make_unique<JournalSession>();
    changes_ = std::make_unique<SceneChanges>();
    std::string error;
    ASSERT_TRUE(journal_->Open(options_, error)) << error;
    journal_->Resume();
    ASSERT_TRUE(journal_->Begin(*changes_, error)) << error;
    server_ = std::make_unique<HttpTestServer>([this](const std::string& text) {
      return journal_->AddRestoreNote(text, changes_->Answer(text, [](const std::string& message, AppliedChange& change) {
        return AnswerMessage(message, {}, &change);
      }));
    });
    ASSERT_TRUE(server_->bound());
  }
  void Stop() {
    server_.reset();
    changes_.reset();
    journal_.reset();
  }
  // The server stops, the scene is gone, and a server that resumes takes over.
  void Restart() {
    Stop();
    RemoveAllObjects();
    Start();
  }

  // A tools/call over HTTP; the tool's own reply, or the JSON-RPC reply when it has none.
  VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args, const std::string& id = "1") {
    const std::string request = R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" +
                                tool + R"(","arguments":)" + args.dump() + "}}";
    const auto reply = server_->Client()->Post("/mcp", request, "application/json");
    if (!reply) return VMCPJsonValue("no reply");
    const VMCPJsonValue parsed = test::Parse(reply->body);
    if (!parsed.has("result")) return parsed;
    return test::Parse(parsed["result"]["content"].asArray().back()["text"].asString(""));
  }
  std::string Create(const std::string& creator, const std::string& name) {
    const VMCPJsonValue created = Call("create_object", test::Object({{"creator", creator}, {"name", name}}));
    EXPECT_TRUE(created["success"].asBool(false)) << created.dump();
    return created["object"].asString("");
  }
  static VMCPJsonValue Set(const std::string& object, const std::string& parameter, const std::string& value) {
    return test::Object({{"object", object}, {"parameter", parameter}, {"value", value}});
  }

  std::string JournalLog() const {
    std::ifstream in(options_.state_dir + "/long/journal.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string ResultOf(const std::string& name) {
    auto object = Tessel::DynamicCast<Qorn::VObject>(Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock());
    return object ? object->getOutput("Result")->getValueAsText({}) : "(gone)";
  }

  test::Gate gate_;
  ServerOptions options_;
  std::unique_ptr<JournalSession> journal_;
  std::unique_ptr<SceneChanges> changes_;
  std::unique_ptr<HttpTestServer> server_;
};

TEST_F(JournaledLongWorkTest, AnotherClientsChangesGoThroughWhileAChangeComputes) {
  const std::string doubler = Create("Test/GatedDoubler", "Doubler");
  std::atomic<bool> answered{false};
  VMCPJsonValue changed;
  std::thread first_client([&] {
    changed = Call("set_parameter", Set(doubler, "Go", "21"));
    answered = true;
  });
  gate_.started.wait(false);

  // The client's waits are bounded: held up, these calls fail.
  const std::string ball = Create("Sources/SphereMesh", "Ball");
  EXPECT_TRUE(Call("set_parameter", Set(ball, "Radius", "2.5"))["success"].asBool(false));
  EXPECT_FALSE(answered);
  const std::string log = JournalLog();
  const size_t made = log.find("<> Ball = new");
  const size_t radius = log.find("Ball.Radius = 2.5");
  ASSERT_NE(made, std::string::npos) << log;
  ASSERT_NE(radius, std::string::npos) << log;
  EXPECT_LT(made, radius) << log;
  EXPECT_NE(log.find("Doubler.Go = 21"), std::string::npos) << "the scene had taken it first:\n" << log;

  gate_.released = true;
  first_client.join();
  EXPECT_TRUE(changed["success"].asBool(false)) << changed.dump();
  EXPECT_EQ(ResultOf(doubler), "42");

  const std::string scene = CurrentSceneScript();
  Restart();
  EXPECT_EQ(CurrentSceneScript(), scene);
  EXPECT_EQ(ResultOf(doubler), "42");
}

// Cancelled alone, a change never reaches the journal; cancelled after
// another client's change was recorded with it, the journal records it taken
// back. Either way the resumed scene is the live one, without it.
TEST_F(JournaledLongWorkTest, ACancelledChangeIsNotKeptByTheJournal) {
  const std::string doubler = Create("Test/GatedDoubler", "Doubler");
  for (const bool another_client : {false, true}) {
    SCOPED_TRACE(another_client ? "with another client's change meanwhile" : "alone");
    gate_.started = false;
    const std::string scene_before = CurrentSceneScript();
    const std::string log_before = JournalLog();
    VMCPJsonValue changed;
    std::thread first_client([&] { changed = Call("set_parameter", Set(doubler, "Go", "21"), "\"c1\""); });
    gate_.started.wait(false);
    if (another_client) Create("Sources/SphereMesh", "Ball");
    const auto cancel = server_->Client()->Post(
        "/mcp", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c1"}})",
        "application/json");
    ASSERT_TRUE(cancel);
    first_client.join();
    EXPECT_EQ(changed["error"]["code"].asNumber(0), kRequestCancelled) << changed.dump();
    EXPECT_EQ(ResultOf(doubler), "0");
    const std::string log = JournalLog();
    if (another_client) {
      EXPECT_NE(CurrentSceneScript(), scene_before);
      EXPECT_LT(log.find("Doubler.Go = 21"), log.rfind("Doubler.Go = 0")) << log;
    } else {
      EXPECT_EQ(CurrentSceneScript(), scene_before);
      EXPECT_EQ(log, log_before);
    }
  }
  gate_.released = true;  // the resume computes the doubler again
  const std::string scene = CurrentSceneScript();
  EXPECT_NE(scene.find("Doubler.Go = 0"), std::string::npos) << scene;
  EXPECT_NE(scene.find("<> Ball = new"), std::string::npos) << scene;
  Restart();
  EXPECT_EQ(CurrentSceneScript(), scene);
}

}  // namespace
}  // namespace tesk::server
