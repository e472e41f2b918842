// A whole pipeline built only through tools/call on a running tesk-mcp:
// load a volume, turn it into an isosurface, display it, set a per-viewer
// value, save the scene; then a fresh tesk-mcp started with the saved file
// describes the same scene.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "mcp/json/json_value.h"
#include "pipeline_tool_test.h"

extern char** environ;

namespace Qorn::mcp::testing {
namespace {

constexpr char kServer[] = TESK_BINARY_DIR "/server/tesk-mcp";
constexpr char kVolume[] = TESK_SOURCE_DIR "/data/volume.nrrd";
constexpr auto kReplyTimeout = std::chrono::seconds(60);

// tesk-mcp over stdio, as an MCP client starts it: one JSON-RPC message per
// line in, one reply per line out. Its log goes to a file.
class StdioServer {
 public:
  StdioServer(const std::vector<std::string>& args, const std::string& log_path) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv_text = {kServer, "--no-journal"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, kServer, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  // End of input asks the server to exit; it is killed when it does not.
  ~StdioServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        ::usleep(10000);
      }
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  bool started() const { return pid_ > 0; }

  // The JSON-RPC reply to a request; Null when none came.
  VMCPJsonValue Request(const std::string& method, const VMCPJsonValue& params) {
    VMCPJsonValue request = VMCPJsonValue::MakeObject();
    request["jsonrpc"] = "2.0";
    request["id"] = ++last_id_;
    request["method"] = method;
    request["params"] = params;
    const std::string line = request.dump() + "\n";
    if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "cannot write to the server";
      return VMCPJsonValue();
    }
    std::string error;
    const VMCPJsonValue reply = VMCPJsonValue::parse(ReadLine(), &error);
    EXPECT_EQ(error, "") << "after " << request.dump();
    EXPECT_EQ(reply["id"].asInt(-1), last_id_);
    return reply;
  }

  // The tool's own reply, from the text item of the tools/call result.
  VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args) {
    const VMCPJsonValue reply = Request("tools/call", Args({{"name", tool}, {"arguments", args}}));
    const auto& content = reply["result"]["content"].asArray();
    if (content.empty()) {
      ADD_FAILURE() << tool << ": " << reply.dump();
      return VMCPJsonValue();
    }
    std::string error;
    const VMCPJsonValue tool_reply =
        VMCPJsonValue::parse(content.back()["text"].asString(""), &error);
    EXPECT_EQ(error, "");
    return tool_reply;
  }

 private:
  std::string ReadLine() {
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no reply within the time limit";
        return "";
      }
      pollfd readable = {stdout_, POLLIN, 0};
      if (::poll(&readable, 1, 100) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) {
        ADD_FAILURE() << "the server closed its output";
        return "";
      }
      pending_.append(chunk, static_cast<size_t>(n));
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int last_id_ = 0;
  std::string pending_;
};

VMCPJsonValue Initialize(StdioServer& server) {
  return server.Request(
      "initialize", Args({{"protocolVersion", "2025-06-18"},
                          {"capabilities", VMCPJsonValue::MakeObject()},
                          {"clientInfo", Args({{"name", "pipeline_test"}, {"version", "1"}})}}));
}

bool Succeeded(const VMCPJsonValue& reply) { return reply["success"].asBool(false); }

std::vector<std::string> Names(const VMCPJsonValue& entries, const std::string& key) {
  std::vector<std::string> names;
  for (const VMCPJsonValue& entry : entries.asArray()) names.push_back(entry[key].asString(""));
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names)
    if (each == name) return true;
  return false;
}

TEST(PipelineTest, SavedPipelineReplaysIntoAFreshServer) {
  TemporaryDirectory directory;
  const std::string scene = directory / "pipeline.tsk";
  const VMCPJsonValue in_viewer = Args({{"context", "MonoViewer"}});

  StdioServer built({}, directory / "built.log");
  ASSERT_TRUE(built.started());
  ASSERT_EQ(Initialize(built)["result"].kind(), VMCPJsonValue::Object);

  const VMCPJsonValue loaded = built.Call("load_file", Args({{"path", kVolume}}));
  ASSERT_TRUE(Succeeded(loaded)) << loaded.dump();
  const std::string volume = loaded["object"].asString("");

  const VMCPJsonValue transforms = built.Call("list_transforms", Args({{"object", volume}}));
  ASSERT_TRUE(Contains(Names(transforms["transforms"], "operation"), "Isosurface"))
      << transforms.dump();

  const VMCPJsonValue surface_reply =
      built.Call("transform_object", Args({{"object", volume}, {"operation", "Isosurface"}}));
  ASSERT_TRUE(Succeeded(surface_reply)) << surface_reply.dump();
  const std::string surface = surface_reply["object"].asString("");
  EXPECT_EQ(surface_reply["from"].asString(""), volume);

  const VMCPJsonValue candidates = built.Call("display_object", Args({{"object", surface}}));
  EXPECT_EQ(candidates["choose_module"].asBool(false), true) << candidates.dump();
  ASSERT_TRUE(Contains(Names(candidates["options"], "module"), "ShadedSurface"))
      << candidates.dump();

  const VMCPJsonValue shown =
      built.Call("display_object", Args({{"object", surface}, {"module", "ShadedSurface"}}));
  ASSERT_TRUE(Succeeded(shown)) << shown.dump();
  const std::string display = shown["object"].asString("");
  EXPECT_EQ(shown["connected_to"].asString(""), surface);

  const VMCPJsonValue set = built.Call("set_parameter", Args({{"object", display},
                                                              {"parameter", "Color"},
                                                              {"value", "1 0.25 0"},
                                                              {"context", "MonoViewer"}}));
  ASSERT_TRUE(Succeeded(set)) << set.dump();
  ASSERT_TRUE(Succeeded(built.Call(
      "set_parameter", Args({{"object", surface}, {"parameter", "Isovalue"}, {"value", "0.3"}}))));

  const VMCPJsonValue saved = built.Call("save_state", Args({{"path", scene}}));
  ASSERT_TRUE(Succeeded(saved)) << saved.dump();
  EXPECT_EQ(saved["format"].asString(""), "tsk");

  const VMCPJsonValue built_scene = built.Call("describe_scene", in_viewer);
  const VMCPJsonValue built_global = built.Call("describe_scene", Args({}));
  ASSERT_TRUE(Succeeded(built_scene)) << built_scene.dump();
  // The per-viewer colour is what tells the two contexts apart.
  EXPECT_NE(built_scene.dump(), built_global.dump());

  StdioServer replayed({scene}, directory / "replayed.log");
  ASSERT_TRUE(replayed.started());
  ASSERT_EQ(Initialize(replayed)["result"].kind(), VMCPJsonValue::Object);
  EXPECT_EQ(replayed.Call("describe_scene", in_viewer).dump(), built_scene.dump());
  EXPECT_EQ(replayed.Call("describe_scene", Args({})).dump(), built_global.dump());
}

}  // namespace
}  // namespace Qorn::mcp::testing
