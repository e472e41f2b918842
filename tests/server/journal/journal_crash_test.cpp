// The journal against the ways a server goes away: killed at random moments
// of an agent's session, a last record cut short, a disk that fills up, a
// moved data file, and a second server on the same scene.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/stdio_server.h"

namespace tesk::journal_test {
namespace {

using tesk::test::Initialize;
using tesk::test::ReadText;
using tesk::test::StdioServer;
using tesk::test::ToolCall;
using tesk::test::VMCPJsonValue;

namespace fs = std::filesystem;

// Builds a JSON object from key and value pairs, for the tool-argument literals below.
VMCPJsonValue Args(std::initializer_list<std::pair<const char*, VMCPJsonValue>> members) {
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  for (const auto& [key, value] : members) args[key] = value;
  return args;
}

// One tool call of the scripted session: the tool's name and its arguments.
struct Step {
  const char* tool;
  VMCPJsonValue args;
};

// What an agent does in a few minutes: every kind of change the journal
// must keep, with deletions and cut connections between them, and a camera
// drag (whose press changes nothing the scene keeps).
std::vector<Step> AgentSession(const std::string& points_file) {
  const VMCPJsonValue viewer = "MonoViewer";
  // Each drag step sends send_interaction to the viewer at posx x and posy 0.5 with no buttons
  // held; press and move below are given the left button.
  auto drag = [&](const char* event, double x) {
    return Step{"send_interaction", Args({{"event", event}, {"context", viewer}, {"x", 0}, {"y", 0},
                                          {"posx", x}, {"posy", 0.5}, {"buttons", VMCPJsonValue::MakeArray()}})};
  };
  VMCPJsonValue left = VMCPJsonValue::MakeArray();
  left.push_back("left");
  Step press = drag("press", 0.5);
  press.args["buttons"] = left;
  Step move = drag("move", 0.8);
  move.args["buttons"] = left;
  // ReferenceScenes requires the last step here, setting Ball's Segments, to change the saved
  // scene.
  return {
      {"create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}})},
      {"set_parameter", Args({{"object", "Torus"}, {"parameter", "MajorRadius"}, {"value", "0.9"}})},
      {"create_object", Args({{"creator", "Display/ShadedSurface"}, {"name", "Shade"}})},
      {"connect_objects", Args({{"object", "Shade"}, {"input", "Mesh"}, {"source", "Torus"}})},
      {"set_parameter", Args({{"object", "Shade"}, {"parameter", "Color"}, {"value", "1 0 0"}, {"context", viewer}})},
      {"load_file", Args({{"path", points_file}})},
      {"create_object", Args({{"creator", "Sources/SphereMesh"}, {"name", "Ball"}})},
      {"connect_objects", Args({{"object", "Shade"}, {"input", "Mesh"}, {"source", "Ball"}})},
      {"set_parameter", Args({{"object", "Camera"}, {"parameter", "Position"}, {"value", "1 2 3"}, {"context", viewer}})},
      {"delete_object", Args({{"object", "Torus"}})},
      {"disconnect_objects", Args({{"object", "Shade"}, {"input", "Mesh"}})},
      {"run_script", Args({{"script", "{\"MonoViewer\"} Shade.Opacity = 0.25\nBall.Radius = 2.5\n"}})},
      press,
      move,
      {"create_object", Args({{"creator", "Sources/GaussianBlobs"}, {"name", "Blobs"}})},
      {"transform_object", Args({{"object", "Blobs"}, {"operation", "Isosurface"}})},
      {"set_parameter", Args({{"object", "Ball"}, {"parameter", "Segments"}, {"value", "12"}})},
  };
}

class JournalCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time apart.
    root_ = fs::temp_directory_path() / ("tesk-journal-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    points_ = (root_ / "points.csv").string();
    // A copy is loaded rather than the source file, so AMovedDataFileIsReportedNotFatal can rename
    // it.
    fs::copy_file(TESK_SOURCE_DIR "/data/points.csv", points_);
    session_ = AgentSession(points_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  // The saved scene at the start and after each step, from one undisturbed run.
  std::vector<std::string> ReferenceScenes() {
    // --no-journal keeps the reference run from writing state. scenes[k] is the scene after the
    // first k steps, so there are session_.size() + 1 entries.
    StdioServer server({"--no-renderer", "--no-journal"}, Path("reference.log"));
    EXPECT_NE(server.Ask(Initialize()), "");
    std::vector<std::string> scenes = {server.SavedScene(Path("reference.tsk"))};
    for (const Step& step : session_) {
      const VMCPJsonValue reply = server.Call(step.tool, step.args);
      EXPECT_TRUE(reply["success"].asBool(false)) << step.tool << ": " << reply.dump();
      scenes.push_back(server.SavedScene(Path("reference.tsk")));
    }
    // Without a change in the last step, a dropped last record would leave the same scene as a
    // kept one, and the cut-record cases could not tell them apart.
    EXPECT_NE(scenes.back(), scenes[scenes.size() - 2]) << "the last step must change the scene";
    return scenes;
  }

  // Returns once the log at path is no longer size bytes long (a record is
  // being written), or after two seconds for a step that journals nothing.
  static void AwaitLogChange(const std::string& path, uintmax_t size) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::error_code no_size;
    // With an error_code, file_size on a missing file returns (uintmax_t)-1 and does not throw, so
    // a log that does not exist yet waits until it appears or time runs out.
    while (fs::file_size(path, no_size) == size && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
  }

  // The whole session, journaled into state by a server that then stops.
  void JournalWholeSession(const std::string& state) {
    // Uses ASSERTs, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop there too. Finish
    // returning 0 is a clean exit.
    StdioServer server({"--no-renderer", "--state", state}, Path("session.log"));
    ASSERT_NE(server.Ask(Initialize()), "");
    for (const Step& step : session_) ASSERT_TRUE(server.Call(step.tool, step.args)["success"].asBool(false));
    ASSERT_EQ(server.Finish(), 0);
  }

  // The scene a server resumed from state comes back with. Stopping it the
  // ordinary way also checks that it ends cleanly (and, under the sanitizers,
  // leaks nothing); killing it saves that time where many runs repeat it.
  std::string ResumedScene(const std::string& state, const std::string& log_name, bool stop_cleanly = true) {
    // --resume rebuilds the scene from the journal under state before the first request.
    StdioServer resumed({"--no-renderer", "--state", state, "--resume"}, Path(log_name));
    EXPECT_NE(resumed.Ask(Initialize()), "") << resumed.log();
    std::string scene = resumed.SavedScene(Path("resumed.tsk"));
    if (stop_cleanly) {
      EXPECT_EQ(resumed.Finish(), 0) << resumed.log();
    }
    return scene;
  }

  fs::path root_;
  std::string points_;
  std::vector<Step> session_;
};

TEST_F(JournalCrashTest, KilledAtRandomMomentsResumesEveryAcknowledgedChange) {
  const std::vector<std::string> scenes = ReferenceScenes();
  ASSERT_FALSE(HasFailure());
  // A fixed seed, printed in the trace, lets a failing run be repeated exactly.
  const unsigned seed = 20261213;
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick_step(0, session_.size() - 1);
  std::uniform_int_distribution<int> pick_delay_us(0, 4000);
  int in_flight_kept = 0;
  for (int run = 0; run < 50; ++run) {
    const size_t kill_step = pick_step(random);
    const int delay_us = pick_delay_us(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run) + ": killed " +
                 std::to_string(delay_us) + " us into step " + std::to_string(kill_step));
    const std::string state = Path("state-" + std::to_string(run));
    // Counts the steps whose replies the test has read; it is the prefix the resumed scene must
    // keep.
    size_t acknowledged = 0;
    {
      StdioServer server({"--no-renderer", "--state", state}, Path("killed.log"));
      ASSERT_NE(server.Ask(Initialize()), "") << server.log();
      for (; acknowledged < kill_step; ++acknowledged) {
        const Step& step = session_[acknowledged];
        ASSERT_TRUE(server.Call(step.tool, step.args)["success"].asBool(false)) << server.log();
      }
      const std::string log = state + "/default/journal.log";
      std::error_code no_size;
      // The log's size before the step that will be cut off, or (uintmax_t)-1 if the log does not
      // exist yet.
      const uintmax_t log_size = fs::file_size(log, no_size);
      // Sent without waiting for the reply, so the kill falls somewhere inside this step.
      server.Send(ToolCall(1, session_[kill_step].tool, session_[kill_step].args));
      // Every other kill lands as the change's record is written, before its
      // reply can have left, so some kills surely fall in between.
      if (run % 2 == 1) {
        AwaitLogChange(log, log_size);
      } else {
        ::usleep(static_cast<useconds_t>(delay_us));
      }
      server.Kill();
      // A line already written before the kill is the step's reply, so the step counts as
      // acknowledged.
      if (!server.ReadLine(0).empty()) ++acknowledged;
    }
    const std::string resumed = ResumedScene(state, "resumed.log", /*stop_cleanly=*/false);
    // The step's record reached the journal, but its reply never arrived: its change coming back
    // is allowed, and is counted.
    if (acknowledged == kill_step && resumed == scenes[kill_step + 1]) {
      ++in_flight_kept;  // written before the kill, never acknowledged: either state is right
      continue;
    }
    // Otherwise exactly the acknowledged steps must come back, no fewer and no more.
    ASSERT_EQ(resumed, scenes[acknowledged]) << ReadText(Path("resumed.log"));
    fs::remove_all(state);
  }
  std::printf("%d of 50 kills fell between a change's journal write and its reply\n", in_flight_kept);
  // The odd runs are there to make this at least one of the 50.
  EXPECT_GT(in_flight_kept, 0) << "no kill fell between a change's journal write and its reply";
}

TEST_F(JournalCrashTest, ALastRecordCutShortIsLeftOut) {
  const std::vector<std::string> scenes = ReferenceScenes();
  const std::string state = Path("state");
  ASSERT_NO_FATAL_FAILURE(JournalWholeSession(state));
  const std::string snapshot = ReadText(state + "/default/snapshot.tsk");
  const std::string log = ReadText(state + "/default/journal.log");
  // The last record header; every case below damages only the record it starts.
  const size_t last = log.rfind("# tesk-journal record ");
  ASSERT_NE(last, std::string::npos);
  // The payload begins after the header line.
  const size_t payload = log.find('\n', last) + 1;
  struct {
    const char* what;
    std::string bytes;
    size_t scene;  // which reference scene must come back
  } kCases[] = {
      {"whole journal", log, session_.size()},
      {"header cut", log.substr(0, last + 10), session_.size() - 1},
      {"header without payload", log.substr(0, payload), session_.size() - 1},
      {"half the payload", log.substr(0, (payload + log.size()) / 2), session_.size() - 1},
      {"all but the last byte", log.substr(0, log.size() - 1), session_.size() - 1},
      {"a flipped byte", log.substr(0, log.size() - 3) + "#" + log.substr(log.size() - 2), session_.size() - 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The resume before writes a new generation; each case starts from the crashed files.
    std::ofstream(state + "/default/snapshot.tsk", std::ios::binary | std::ios::trunc) << snapshot;
    std::ofstream(state + "/default/journal.log", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(ResumedScene(state, "resumed.log"), scenes[c.scene]);
    const bool reported = ReadText(Path("resumed.log")).find("cut short") != std::string::npos;
    // "cut short" must be logged exactly when the last record was dropped, and never for the whole
    // journal.
    EXPECT_EQ(reported, c.scene != session_.size()) << ReadText(Path("resumed.log"));
  }
}

// A resume after a torn record starts a new generation, so what the resumed
// server journals is not lost behind the torn bytes at the next resume.
TEST_F(JournalCrashTest, AResumeAfterATornRecordKeepsWhatComesAfter) {
  const std::vector<std::string> scenes = ReferenceScenes();
  const std::string state = Path("state");
  ASSERT_NO_FATAL_FAILURE(JournalWholeSession(state));
  const std::string log = ReadText(state + "/default/journal.log");
  // Drops the last 5 bytes, tearing the final record.
  std::ofstream(state + "/default/journal.log", std::ios::binary | std::ios::trunc) << log.substr(0, log.size() - 5);

  std::string changed;
  {
    StdioServer resumed({"--no-renderer", "--state", state, "--resume"}, Path("torn.log"));
    ASSERT_NE(resumed.Ask(Initialize()), "") << resumed.log();
    // The torn record is left out, giving the scene from before the last step.
    ASSERT_EQ(resumed.SavedScene(Path("torn.tsk")), scenes[session_.size() - 1]) << resumed.log();
    ASSERT_TRUE(resumed.Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "AfterTheTear"}}))
                    ["success"].asBool(false));
    changed = resumed.SavedScene(Path("changed.tsk"));
    // Killed rather than stopped, so only what the journal holds can bring the new object back.
    resumed.Kill();
  }
  EXPECT_NE(changed.find("AfterTheTear"), std::string::npos);
  EXPECT_EQ(ResumedScene(state, "again.log"), changed) << ReadText(Path("again.log"));
  // The second resume reads the new generation, where the torn bytes no longer are.
  EXPECT_EQ(ReadText(Path("again.log")).find("cut short"), std::string::npos) << "the torn bytes are gone";
}

TEST_F(JournalCrashTest, AFullDiskFailsTheChangeAndUndoesIt) {
  const std::string state = Path("state");
  StdioServer server({"--no-renderer", "--state", state}, Path("full.log"));
  ASSERT_NE(server.Ask(Initialize()), "");
  ASSERT_TRUE(server.Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}}))["success"]
                  .asBool(false));
  // Room for a few more bytes of journal, not for a record.
  const rlimit full = {fs::file_size(state + "/default/journal.log") + 20, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_FSIZE, &full, nullptr), 0);

  // One each of setting a parameter, creating and deleting, all of which must be refused and
  // undone.
  const VMCPJsonValue changes[] = {
      ToolCall(1, "set_parameter", Args({{"object", "Torus"}, {"parameter", "MajorRadius"}, {"value", "0.9"}})),
      ToolCall(2, "create_object", Args({{"creator", "Sources/SphereMesh"}, {"name", "Ball"}})),
      ToolCall(3, "delete_object", Args({{"object", "Torus"}})),
  };
  for (const VMCPJsonValue& change : changes) {
    SCOPED_TRACE(change.dump());
    std::string error;
    const VMCPJsonValue reply = VMCPJsonValue::parse(server.Ask(change), &error);
    // -32603 is the JSON-RPC internal error code.
    EXPECT_EQ(reply["error"]["code"].asInt(0), -32603) << reply.dump();
    const std::string message = reply["error"]["message"].asString("");
    EXPECT_NE(message.find("undone because it could not be saved to the scene's journal"), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  }
  // Torus still existing shows the delete was undone; MajorRadius still at 0.7, not the refused
  // 0.9, shows the set was too.
  const VMCPJsonValue torus = server.Call("describe_object", Args({{"object", "Torus"}}));
  ASSERT_TRUE(torus["success"].asBool(false)) << "the refused delete was not undone: " << torus.dump();
  EXPECT_NE(torus.dump().find(R"("name":"MajorRadius","type":"double","value":"0.7")"), std::string::npos) << torus.dump();
  // The default true means a reply without success fails as well, so success must be explicitly
  // false.
  EXPECT_FALSE(server.Call("describe_object", Args({{"object", "Ball"}}))["success"].asBool(true));

  const rlimit room = {RLIM_INFINITY, RLIM_INFINITY};
  // With the limit lifted, changes journal again.
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_FSIZE, &room, nullptr), 0);
  ASSERT_TRUE(server.Call("set_parameter", Args({{"object", "Torus"}, {"parameter", "MinorRadius"}, {"value", "0.3"}}))
                  ["success"].asBool(false));
  const std::string live = server.SavedScene(Path("live.tsk"));
  server.Kill();
  // After the kill, a resume must give back the live scene, including the MinorRadius set after
  // the full disk.
  EXPECT_EQ(ResumedScene(state, "resumed.log"), live);
}

TEST_F(JournalCrashTest, AMovedDataFileIsReportedNotFatal) {
  const std::string state = Path("state");
  {
    StdioServer server({"--no-renderer", "--state", state}, Path("before.log"));
    ASSERT_NE(server.Ask(Initialize()), "");
    ASSERT_TRUE(server.Call("load_file", Args({{"path", points_}}))["success"].asBool(false));
    ASSERT_TRUE(server.Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}}))["success"]
                    .asBool(false));
    server.Kill();
  }
  fs::rename(points_, points_ + ".moved");
  StdioServer resumed({"--no-renderer", "--state", state, "--resume"}, Path("after.log"));
  ASSERT_NE(resumed.Ask(Initialize()), "");
  // The first describe_scene after a resume carries a note saying the scene was restored and what
  // did not come back; the Torus must still be there.
  const VMCPJsonValue first = resumed.Call("describe_scene", Args({{"parameters", false}}));
  ASSERT_TRUE(first["success"].asBool(false)) << first.dump();
  const std::string note = first["note"].asString("");
  EXPECT_NE(note.find("restored from the journal"), std::string::npos) << note;
  EXPECT_NE(note.find("Not everything came back: 'points' has no data"), std::string::npos) << note;
  EXPECT_NE(first.dump().find(R"("name":"Torus")"), std::string::npos);
  // The note is given once: the second call has none.
  EXPECT_FALSE(resumed.Call("describe_scene", Args({{"parameters", false}})).has("note"));
  EXPECT_NE(resumed.log().find("did not come back: 'points' has no data"), std::string::npos) << resumed.log();
}

TEST_F(JournalCrashTest, OneServerPerScene) {
  const std::string state = Path("state");
  StdioServer first({"--no-renderer", "--state", state, "--scene", "default"}, Path("first.log"));
  ASSERT_NE(first.Ask(Initialize()), "");
  StdioServer second({"--no-renderer", "--state", state, "--scene", "default", "--resume"}, Path("second.log"));
  // A second server on a scene that is already open exits with 1, naming the other server's pid.
  EXPECT_EQ(second.Finish(), 1);
  EXPECT_NE(second.log().find("the scene 'default' is already open in another tesk-mcp (pid " +
                              std::to_string(first.pid()) + ")"),
            std::string::npos)
      << second.log();
  // A different scene under the same state folder starts normally beside the first.
  StdioServer other({"--no-renderer", "--state", state, "--scene", "other"}, Path("other.log"));
  EXPECT_NE(other.Ask(Initialize()), "") << other.log();
  EXPECT_EQ(other.Finish(), 0);
  EXPECT_EQ(first.Finish(), 0);
}

TEST_F(JournalCrashTest, AJournalThatCannotBeKeptStopsTheStart) {
  // A file where the state folder should be, so the journal folder cannot be created.
  std::ofstream(Path("a-file")) << "not a folder";
  struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{"--no-renderer", "--state", Path("a-file")}, "cannot create the journal folder"},
      {{"--no-renderer", "--state", Path("state"), "--scene", "../escape"}, "--scene: '../escape' is not a plain name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    StdioServer server(c.args, Path("refused.log"));
    // Each case must stop the start with exit code 1 and log why.
    EXPECT_EQ(server.Finish(), 1);
    EXPECT_NE(server.log().find(c.message), std::string::npos) << server.log();
  }
}

}  // namespace
}  // namespace tesk::journal_test
