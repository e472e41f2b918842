// Long work with the journal on, through the HTTP transport wired as the
// server wires it: another client's change goes through while a first
// client's change computes or a file loads, the journal keeps every change
// in the order the scene took it, a cancelled change leaves no trace, and a
// resume brings the scene back exactly.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "server/journal/journal_session.h"
#include "server/message_handler.h"
#include "server/scene_changes.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tesk/data/point_cloud.h"
#include "tesk/data/shared_data.h"
#include "tesk/values/value.h"
#include "tests/server/event_stream_post.h"
#include "tests/server/gated_doubler.h"
#include "tests/server/http_test_server.h"
#include "tests/support/deadline.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

using namespace std::chrono_literals;
using Qorn::mcp::VMCPJsonValue;

// A named pipe standing in for a data file, so that a load's read of it holds
// until the test has written the whole file.
class PipeFile {
 public:
  explicit PipeFile(std::string path) : path_(std::move(path)) {
    // A load that stopped reading early fails the test instead of ending it.
    ::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  }
  ~PipeFile() { Finish(); }
  const std::string& path() const { return path_; }

  // Returns once a reader opened the pipe: the load is reading it.
  void AwaitReader() {
    const test::Deadline deadline(10s, "the load never opened its file");
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  // A load that ended without reading lets AwaitReader return all the same.
  void ReleaseWriter() {
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) ::close(reader);
  }
  void Write(const std::string& bytes) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The file ends here.
  void Finish() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The pipe is replaced by a plain file that holds contents, for whoever reads it again.
  void BecomePlainFile(const std::string& contents) {
    std::filesystem::remove(path_);
    std::ofstream(path_) << contents;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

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

  // A tools/call request; meta (",\"_meta\":{...}") goes into its params.
  static std::string CallRequest(const std::string& tool, const VMCPJsonValue& args, const std::string& id,
                                 const std::string& meta = "") {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool +
           R"(","arguments":)" + args.dump() + meta + "}}";
  }
  // The tool's own reply in a JSON-RPC reply, or that reply when it has none.
  static VMCPJsonValue ToolReply(const VMCPJsonValue& reply) {
    if (!reply.has("result")) return reply;
    return test::Parse(reply["result"]["content"].asArray().back()["text"].asString(""));
  }
  // A tools/call over HTTP; the tool's own reply, or the JSON-RPC reply when it has none.
  VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args, const std::string& id = "1") {
    const auto reply = server_->Client()->Post("/mcp", CallRequest(tool, args, id), "application/json");
    if (!reply) return VMCPJsonValue("no reply");
    return ToolReply(test::Parse(reply->body));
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
  void Cancel(const std::string& id) {
    const auto cancel = server_->Client()->Post(
        "/mcp", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id + "}}",
        "application/json");
    ASSERT_TRUE(cancel);
  }
  static std::string ResultOf(const std::string& name) {
    auto object = Tessel::DynamicCast<Qorn::VObject>(Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock());
    return object ? object->getOutput("Result")->getValueAsText({}) : "(gone)";
  }
  // How many points the file object name holds; -1 when it is gone or holds none.
  static long PointsIn(const std::string& name) {
    auto object = Tessel::DynamicCast<Qorn::VObject>(Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock());
    if (!object) return -1;
    const auto value = object->getOutput("Points")->getValue({});
    const auto* points = dynamic_cast<const Qorn::VTypedValueBase<Qorn::data::SharedPointCloud>*>(value.get());
    return points && points->getValue() ? static_cast<long>(points->getValue()->points.size()) : -1;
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
  test::Await(gate_.started, 10s, "the change's computation never started");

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
  test::Join(first_client, 10s, "the change was never answered after its computation ended");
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
    test::Await(gate_.started, 10s, "the change's computation never started");
    if (another_client) Create("Sources/SphereMesh", "Ball");
    Cancel("\"c1\"");
    test::Join(first_client, 10s, "the cancelled change was never answered");
    EXPECT_EQ(changed["error"]["code"].asNumber(0), -32800) << changed.dump();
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

// A file is read and parsed without holding up anyone: while the read holds,
// another client's changes go through and are recorded; the loaded object
// comes after them, the load's client hears progress meanwhile and gets its
// reply once the object is in, and a resume rebuilds the scene.
TEST_F(JournaledLongWorkTest, AnotherClientsChangesGoThroughWhileAFileLoads) {
  PipeFile file(options_.state_dir + "/cloud.xyz");
  std::promise<void> heard;
  std::vector<VMCPJsonValue> events;
  std::atomic<bool> answered{false};
  std::thread loading([&] {
    PostEvents(*server_, {}, CallRequest("load_file", test::Object({{"path", file.path()}}), "7",
                                         R"(,"_meta":{"progressToken":"L"})"),
               [&](const std::string& data) {
                 events.push_back(test::Parse(data));
                 if (events.size() == 1) heard.set_value();
                 return true;
               });
    answered = true;
    file.ReleaseWriter();
  });
  file.AwaitReader();
  file.Write("0 0 0\n1 0 0\n");
  std::future<void> first_event = heard.get_future();
  test::Get(first_event, 10s, "the load's client heard nothing while the file was read");
  EXPECT_EQ(events.front()["method"].asString(""), "notifications/progress") << events.front().dump();

  const std::string ball = Create("Sources/SphereMesh", "Ball");
  EXPECT_TRUE(Call("set_parameter", Set(ball, "Radius", "2.5"))["success"].asBool(false));
  EXPECT_FALSE(answered);
  EXPECT_NE(JournalLog().find("Ball.Radius = 2.5"), std::string::npos) << JournalLog();

  file.Write("0 1 0\n");
  file.Finish();
  test::Join(loading, 10s, "the load was never answered after its file ended");
  ASSERT_FALSE(events.empty());
  const VMCPJsonValue loaded = ToolReply(events.back());
  ASSERT_TRUE(loaded["success"].asBool(false)) << events.back().dump();
  const std::string cloud = loaded["object"].asString("");
  EXPECT_EQ(PointsIn(cloud), 3);
  const std::string log = JournalLog();
  const size_t made = log.find("<> Ball = new");
  const size_t radius = log.find("Ball.Radius = 2.5");
  const size_t cloud_made = log.find("<> " + cloud + " = new");
  ASSERT_NE(cloud_made, std::string::npos) << log;
  EXPECT_LT(made, radius) << log;
  EXPECT_LT(radius, cloud_made) << log;

  file.BecomePlainFile("0 0 0\n1 0 0\n0 1 0\n");  // the resumed object reads it again
  const std::string scene = CurrentSceneScript();
  Restart();
  EXPECT_EQ(CurrentSceneScript(), scene);
  EXPECT_EQ(PointsIn(cloud), 3);
}

// A load cancelled during its read adds nothing, and takes back nothing that
// another client changed while it read.
TEST_F(JournaledLongWorkTest, ALoadCancelledDuringItsReadAddsNothing) {
  PipeFile file(options_.state_dir + "/cloud.xyz");
  const std::string scene_before = CurrentSceneScript();
  VMCPJsonValue loaded;
  std::thread loading([&] {
    loaded = Call("load_file", test::Object({{"path", file.path()}}), "\"l1\"");
    file.ReleaseWriter();
  });
  file.AwaitReader();
  file.Write("0 0 0\n");
  const std::string ball = Create("Sources/SphereMesh", "Ball");
  Cancel("\"l1\"");
  file.Write("1 0 0\n");
  file.Finish();
  test::Join(loading, 10s, "the load was never answered after its file ended");
  EXPECT_EQ(loaded["error"]["code"].asNumber(0), -32800) << loaded.dump();

  const std::string scene = CurrentSceneScript();
  EXPECT_EQ(scene.find("cloud"), std::string::npos) << scene;
  EXPECT_NE(scene.find("<> Ball = new"), std::string::npos) << scene;
  EXPECT_EQ(JournalLog().find("cloud"), std::string::npos) << JournalLog();
  EXPECT_TRUE(Call("set_parameter", Set(ball, "Radius", "3"))["success"].asBool(false));  // the scene serves on
  EXPECT_NE(CurrentSceneScript(), scene_before);
  const std::string live = CurrentSceneScript();
  Restart();
  EXPECT_EQ(CurrentSceneScript(), live);
}

// A batch that changed the scene before its load keeps other clients' changes
// out while the file is read: its change stays one piece.
TEST_F(JournaledLongWorkTest, ABatchThatChangedTheSceneLoadsWithoutLettingOthersIn) {
  PipeFile file(options_.state_dir + "/cloud.xyz");
  VMCPJsonValue replies;
  std::thread loading([&] {
    const std::string batch = "[" + CallRequest("create_object", test::Object({{"creator", "Sources/SphereMesh"},
                                                                              {"name", "Ball"}}), "1") +
                              "," + CallRequest("load_file", test::Object({{"path", file.path()}}), "2") + "]";
    const auto reply = server_->Client()->Post("/mcp", batch, "application/json");
    if (reply) replies = test::Parse(reply->body);
    file.ReleaseWriter();
  });
  file.AwaitReader();
  {
    std::unique_lock<std::mutex> other_client(ChangeMutex(), std::try_to_lock);
    EXPECT_FALSE(other_client.owns_lock());
  }
  file.Write("0 0 0\n");
  file.Finish();
  test::Join(loading, 10s, "the load was never answered after its file ended");
  ASSERT_EQ(replies.kind(), VMCPJsonValue::Array) << replies.dump();
  ASSERT_EQ(replies.asArray().size(), 2u) << replies.dump();
  for (const VMCPJsonValue& reply : replies.asArray())
    EXPECT_TRUE(ToolReply(reply)["success"].asBool(false)) << reply.dump();
  const std::string log = JournalLog();
  EXPECT_NE(log.find("<> Ball = new"), std::string::npos) << log;
  EXPECT_NE(log.find("<> cloud = new"), std::string::npos) << log;
}

// A file object reads the file it is set to without the scene lock: reads
// and other clients' changes are answered meanwhile, and the object shows
// its previous data until the new data is in.
TEST_F(JournaledLongWorkTest, AFileObjectReadsANewFileWhileOthersAreServed) {
  const std::string first = options_.state_dir + "/first.xyz";
  std::ofstream(first) << "0 0 0\n";
  const VMCPJsonValue loaded = Call("load_file", test::Object({{"path", first}}));
  ASSERT_TRUE(loaded["success"].asBool(false)) << loaded.dump();
  const std::string cloud = loaded["object"].asString("");
  PipeFile file(options_.state_dir + "/second.xyz");
  VMCPJsonValue changed;
  std::thread changing_client([&] {
    changed = Call("set_parameter", Set(cloud, "FileName", file.path()));
    file.ReleaseWriter();
  });
  file.AwaitReader();
  EXPECT_TRUE(Call("describe_scene", VMCPJsonValue::MakeObject())["success"].asBool(false));
  const std::string ball = Create("Sources/SphereMesh", "Ball");
  EXPECT_TRUE(Call("set_parameter", Set(ball, "Radius", "2.5"))["success"].asBool(false));
  EXPECT_EQ(PointsIn(cloud), 1);

  file.Write("0 0 0\n1 0 0\n");
  file.Finish();
  test::Join(changing_client, 10s, "the change of file was never answered after the file ended");
  EXPECT_TRUE(changed["success"].asBool(false)) << changed.dump();
  EXPECT_EQ(PointsIn(cloud), 2);
}

}  // namespace
}  // namespace tesk::server
