// Several tesk-mcp servers of one user at once, as MCP clients start them:
// each started without a scene name serves a scene of its own, a restarted
// client's --resume gets a scene back while others run, and nothing one
// server does at start moves or removes another's journal. Every server
// journals into this test's own state folder (XDG_STATE_HOME), never the
// user's.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/http_server_process.h"
#include "tests/support/stdio_server.h"

namespace tesk::journal_test {
namespace {

using tesk::test::HttpServerProcess;
using tesk::test::Initialize;
using tesk::test::ReadText;
using tesk::test::StdioServer;
using tesk::test::VMCPJsonValue;

namespace fs = std::filesystem;

// create_object arguments for a torus mesh with a chosen name, so each server's object can be
// found by name in its journal.
VMCPJsonValue Named(const std::string& name) {
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  args["creator"] = "Sources/TorusMesh";
  args["name"] = name;
  return args;
}

// describe_scene arguments with parameters off; the tests only search the reply for object names
// and its note.
VMCPJsonValue NoParameters() {
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  args["parameters"] = false;
  return args;
}

class SeveralServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps runs that happen at the same time apart, and remove_all clears what an earlier
    // run left.
    root_ = fs::temp_directory_path() / ("tesk-several-servers-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Servers started with no arguments journal where a user's would, here.
    ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
    // Servers journal under the tesk-mcp folder of XDG_STATE_HOME, one subfolder per scene.
    state_ = (root_ / "tesk-mcp").string();
  }
  void TearDown() override {
    ::unsetenv("XDG_STATE_HOME");
    fs::remove_all(root_);
  }

  // Every server writes to its own numbered log file, so a failure prints that server's output;
  // started_ counts across the whole test.
  std::unique_ptr<StdioServer> Start(const std::vector<std::string>& args = {}) {
    return std::make_unique<StdioServer>(args, (root_ / ("server-" + std::to_string(++started_) + ".log")).string());
  }

  // The scene a server says it serves; its start line is logged before it
  // reads its first message, so it is there once that message is answered.
  static std::string SceneOf(StdioServer& server) {
    const std::string log = server.log();
    const std::string marker = "serving MCP on stdio, the scene '";
    const size_t at = log.find(marker);
    if (at == std::string::npos) return "";
    const size_t start = at + marker.size();
    // The scene name runs from the marker to the next quote.
    return log.substr(start, log.find('\'', start) - start);
  }

  // A server that answers initialize and makes an object named name.
  static void Serves(StdioServer& server, const std::string& name) {
    // An empty answer means the server never replied; its log is printed to show why.
    ASSERT_NE(server.Ask(Initialize()), "") << server.log();
    const VMCPJsonValue made = server.Call("create_object", Named(name));
    ASSERT_TRUE(made["success"].asBool(false)) << made.dump() << server.log();
  }

  // The log file of a scene's journal, where records made since the snapshot appear as script
  // text.
  std::string Journal(const std::string& scene) const { return ReadText(state_ + "/" + scene + "/journal.log"); }

  fs::path root_;
  std::string state_;
  int started_ = 0;
};

TEST_F(SeveralServersTest, ServersStartedAtOnceWithNoArgumentsEachServeAndJournalAScene) {
  std::vector<std::unique_ptr<StdioServer>> servers;
  // All three are started before any is spoken to, so they choose scenes at the same time.
  for (int i = 0; i < 3; ++i) servers.push_back(Start());
  std::set<std::string> scenes;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("server " + std::to_string(i));
    Serves(*servers[i], "Made" + std::to_string(i));
    scenes.insert(SceneOf(*servers[i]));
  }
  // Which server gets which name is not fixed, so the names are compared as a set: the first plain
  // start takes "default" and the others take numbered suffixes.
  EXPECT_EQ(scenes, (std::set<std::string>{"default", "default-2", "default-3"}));
  for (int i = 0; i < 3; ++i) {
    const std::string journal = Journal(SceneOf(*servers[i]));
    for (int j = 0; j < 3; ++j) {
      // Each object shows up in its own server's journal and in no other, so no server wrote into
      // another's scene.
      EXPECT_EQ(journal.find("Made" + std::to_string(j)) != std::string::npos, i == j)
          << "server " << i << "'s journal:\n" << journal;
    }
  }
  // Finish gives the exit status; 0 is a clean end.
  for (auto& server : servers) EXPECT_EQ(server->Finish(), 0) << server->log();
}

TEST_F(SeveralServersTest, AStdioServerStartsBesideAnHttpServerOfTheSameUser) {
  // As `make run` starts it.
  HttpServerProcess http(tesk::test::kServer, {});
  ASSERT_GT(http.port(), 0) << http.log();
  std::unique_ptr<StdioServer> stdio = Start();
  Serves(*stdio, "Beside");
  // The HTTP server is already listening, so it holds "default" and the stdio server moves to
  // "default-2".
  EXPECT_EQ(SceneOf(*stdio), "default-2") << "the HTTP server took 'default' before it listened";
  EXPECT_NE(http.Ping(), "") << http.log();
  EXPECT_NE(ReadText(state_ + "/default/snapshot.tsk"), "") << "the HTTP server journals too";
  EXPECT_EQ(stdio->Finish(), 0);

  // What it prints for clients that start their own server: never pinned to its own scene.
  const std::string log = http.log();
  // The HTTP server logs a client configuration as JSON on the line after one ending "(stdio):";
  // it runs from the first brace to the end of that line.
  const size_t config = log.find('{', log.find("(stdio):\n"));
  ASSERT_NE(config, std::string::npos) << log;
  std::string error;
  const VMCPJsonValue entry =
      VMCPJsonValue::parse(log.substr(config, log.find('\n', config) - config), &error)["mcpServers"]["tesk"];
  // The configuration passes only --resume and no --scene, so each client that starts from it
  // resumes a free scene instead of one fixed name.
  EXPECT_EQ(entry["args"].dump(), R"(["--resume"])") << log;
}

TEST_F(SeveralServersTest, AKilledServersClientGetsItsSceneBackWhileAnotherServerRuns) {
  // "other" takes "default", and "mine" takes "default-2".
  std::unique_ptr<StdioServer> other = Start();
  Serves(*other, "TheOthers");
  std::unique_ptr<StdioServer> mine = Start();
  Serves(*mine, "Mine");
  const std::string my_scene = SceneOf(*mine);
  // Kill gives no clean shutdown, so whatever comes back must already be in the journal.
  mine->Kill();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("restart " + std::to_string(round + 1));
    // Two rounds show that a scene resumed, changed and killed again can be resumed once more
    // while "other" keeps "default".
    mine = Start({"--resume"});
    ASSERT_NE(mine->Ask(Initialize()), "") << mine->log();
    EXPECT_EQ(SceneOf(*mine), my_scene);
    const std::string scene = mine->Call("describe_scene", NoParameters()).dump();
    EXPECT_NE(scene.find("restored from the journal"), std::string::npos) << scene;
    EXPECT_NE(scene.find(R"("name":"Mine")"), std::string::npos) << scene;
    // The restored scene holds none of the other server's objects.
    EXPECT_EQ(scene.find("TheOthers"), std::string::npos) << scene;
    const std::string made = "Mine" + std::to_string(round);
    ASSERT_TRUE(mine->Call("create_object", Named(made))["success"].asBool(false));
    mine->Kill();
    // The object made this round reached the journal before the kill.
    EXPECT_NE(Journal(my_scene).find(made), std::string::npos);
  }
  VMCPJsonValue object = VMCPJsonValue::MakeObject();
  object["object"] = "TheOthers";
  // After all the restarts, the other server still serves its own object.
  const VMCPJsonValue others = other->Call("describe_object", object);
  EXPECT_TRUE(others["success"].asBool(false)) << others.dump();
  EXPECT_EQ(other->Finish(), 0) << other->log();
}

TEST_F(SeveralServersTest, ResumesStartedAtOnceTakeDifferentScenesAndTheOneLeftOverSaysItIsNew) {
  // Two servers each make one object and stop cleanly, leaving "default" and "default-2" journaled
  // and unheld.
  for (const char* name : {"First", "Second"}) {
    std::unique_ptr<StdioServer> server = Start();
    Serves(*server, name);
    EXPECT_EQ(server->Finish(), 0);
  }
  std::vector<std::unique_ptr<StdioServer>> resumed;
  // Three resumes at once compete for two free scenes, so one of them must start a new scene.
  for (int i = 0; i < 3; ++i) resumed.push_back(Start({"--resume"}));
  std::set<std::string> scenes, found;
  for (auto& server : resumed) {
    ASSERT_NE(server->Ask(Initialize()), "") << server->log();
    scenes.insert(SceneOf(*server));
    const VMCPJsonValue scene = server->Call("describe_scene", NoParameters());
    const std::string text = scene.dump();
    const std::string note = scene["note"].asString("");
    if (text.find(R"("name":"First")") != std::string::npos) found.insert("First");
    if (text.find(R"("name":"Second")") != std::string::npos) found.insert("Second");
    // The server left without a scene says so in its reply note and logs the state folder it
    // searched.
    if (note.find("No earlier scene was free to resume") != std::string::npos) {
      found.insert("new");
      EXPECT_NE(server->log().find("no scene in '" + state_ + "' is free to resume"), std::string::npos)
          << server->log();
    }
  }
  EXPECT_EQ(scenes, (std::set<std::string>{"default", "default-2", "default-3"}));
  // Every outcome occurs: each old scene was resumed, and one server started new.
  EXPECT_EQ(found, (std::set<std::string>{"First", "Second", "new"}));
}

TEST_F(SeveralServersTest, APlainStartNeverMovesAnotherScenesJournalANamedOneSetsItAside) {
  std::unique_ptr<StdioServer> first = Start();
  Serves(*first, "Kept");
  ASSERT_EQ(first->Finish(), 0);
  // The bytes are kept to show that a later plain start leaves them alone.
  const std::string snapshot = ReadText(state_ + "/default/snapshot.tsk");
  const std::string journal = Journal("default");

  std::unique_ptr<StdioServer> plain = Start();
  Serves(*plain, "Elsewhere");
  // "default" is unheld but has a journal; without --resume a plain start passes it over for the
  // next name.
  EXPECT_EQ(SceneOf(*plain), "default-2");
  EXPECT_EQ(plain->Finish(), 0);
  EXPECT_EQ(ReadText(state_ + "/default/snapshot.tsk"), snapshot);
  EXPECT_EQ(Journal("default"), journal);
  // A plain start sets no journal aside.
  EXPECT_FALSE(fs::exists(state_ + "/default/previous-snapshot.tsk"));

  // Naming the scene without --resume starts it anew and keeps the old journal aside.
  std::unique_ptr<StdioServer> named = Start({"--scene", "default"});
  ASSERT_NE(named->Ask(Initialize()), "") << named->log();
  EXPECT_EQ(named->Finish(), 0);
  // The old snapshot and log keep their bytes under previous-* names.
  EXPECT_EQ(ReadText(state_ + "/default/previous-snapshot.tsk"), snapshot);
  EXPECT_EQ(ReadText(state_ + "/default/previous-journal.log"), journal);
  EXPECT_NE(named->log().find("had a journal that was not resumed"), std::string::npos) << named->log();
}

TEST_F(SeveralServersTest, ACleanUpAtStartRemovesOldUnheldScenesButNeverAHeldOne) {
  // This server holds "default-3" by name for the rest of the test.
  std::unique_ptr<StdioServer> held = Start({"--scene", "default-3"});
  Serves(*held, "StillHere");
  // Thirty days before now.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  // Writes a minimal generation-1 snapshot for a scene and dates every file in its folder to when.
  auto journaled = [&](const std::string& scene, fs::file_time_type when) {
    fs::create_directories(state_ + "/" + scene);
    std::ofstream(state_ + "/" + scene + "/snapshot.tsk") << "# tesk-journal snapshot 1\n";
    for (const fs::directory_entry& entry : fs::directory_iterator(state_ + "/" + scene)) {
      fs::last_write_time(entry.path(), when);
    }
  };
  journaled("default-2", long_ago);
  // The held scene is aged the same way, so only being held can protect it.
  for (const fs::directory_entry& entry : fs::directory_iterator(state_ + "/default-3")) {
    fs::last_write_time(entry.path(), long_ago);
  }
  // Ten newer family scenes, so both old ones are beyond the ten kept whatever their age.
  for (int number = 4; number <= 13; ++number) {
    journaled("default-" + std::to_string(number), fs::file_time_type::clock::now());
  }

  std::unique_ptr<StdioServer> starting = Start();
  ASSERT_NE(starting->Ask(Initialize()), "") << starting->log();
  // "default-2" is old, unheld and outside the ten newest, so the start removes it and logs the
  // removal.
  EXPECT_NE(starting->log().find("removed the old scene 'default-2'"), std::string::npos) << starting->log();
  EXPECT_FALSE(fs::exists(state_ + "/default-2"));
  // "default-3" is just as old and outside the ten, but it is held, so its files stay.
  EXPECT_TRUE(fs::exists(state_ + "/default-3/snapshot.tsk"));
  // The holder still journals into its folder after the clean-up.
  ASSERT_TRUE(held->Call("create_object", Named("AfterTheCleanUp"))["success"].asBool(false));
  EXPECT_NE(Journal("default-3").find("AfterTheCleanUp"), std::string::npos);
  EXPECT_EQ(held->Finish(), 0);
  EXPECT_EQ(starting->Finish(), 0);
}

TEST_F(SeveralServersTest, AnExplicitlyNamedSceneHeldByAnotherServerIsRefused) {
  std::unique_ptr<StdioServer> plain = Start();
  Serves(*plain, "Holder");
  // With a scene named outright, a held scene is not swapped for another: the server exits with
  // status 1.
  std::unique_ptr<StdioServer> named = Start({"--scene", "default", "--resume"});
  EXPECT_EQ(named->Finish(), 1);
  EXPECT_NE(named->log().find("the scene 'default' is already open in another tesk-mcp (pid " +
                              std::to_string(plain->pid()) + ")"),
            std::string::npos)
      << named->log();
  EXPECT_EQ(plain->Finish(), 0);
}

TEST_F(SeveralServersTest, TheSceneListShowsEveryScene) {
  std::unique_ptr<StdioServer> gone = Start();
  Serves(*gone, "One");
  ASSERT_EQ(gone->Finish(), 0);
  std::unique_ptr<StdioServer> live = Start();
  Serves(*live, "Two");

  std::unique_ptr<StdioServer> list = Start({"--list-scenes"});
  std::string text;
  // Collects printed lines until ReadLine gives an empty string.
  for (std::string line; !(line = list->ReadLine()).empty();) text += line + "\n";
  EXPECT_EQ(list->Finish(), 0);
  auto line_of = [&](const std::string& scene) {
    // A scene's line starts with two spaces and its name followed by a space, so "default" does
    // not match the "default-2" line.
    const size_t at = text.find("  " + scene + " ");
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  };
  // The default scene and its viewer, camera, light and display, and each server's torus.
  EXPECT_NE(line_of("default").find("6 objects"), std::string::npos) << text;
  // The first server finished, so its scene is no longer held.
  EXPECT_NE(line_of("default").find("not held"), std::string::npos) << text;
  EXPECT_NE(line_of("default-2").find("held by the server with pid " + std::to_string(live->pid())), std::string::npos)
      << text;
  EXPECT_LT(text.find("  default-2 "), text.find("  default ")) << "most recently changed first\n" << text;
  EXPECT_EQ(live->Finish(), 0);
}

}  // namespace
}  // namespace tesk::journal_test
