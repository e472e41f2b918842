// The tesk-mcp executable as an MCP client starts it: a child process with
// its stdin, stdout and stderr on pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/json/json_value.h"

// The parent's environment, copied into the child's environment in the ServerProcess constructor.
extern char** environ;

namespace {

using Qorn::mcp::VMCPJsonValue;

// Built from a path the build passes in. It is used as the spawn path, as argv[0], and as the
// command the printed client configuration must name.
constexpr char kServer[] = TESK_BINARY_DIR "/server/tesk-mcp";
// The exact ping reply, compared byte for byte. Key order and the absence of spaces are part of
// what the tests check.
constexpr char kPong[] = R"({"id":1,"jsonrpc":"2.0","result":{}})";

// Owns one spawned server: its pid and the parent's ends of three pipes. Construct it, check
// started(), then drive it with Write, CloseStdin and Signal. End with WaitForExit or a WaitFor
// call, and read what was gathered through out() and err(). The destructor kills and reaps a child
// that was never reaped.
class ServerProcess {
 public:
  // stdin_file, when given, is opened as the server's stdin instead of a pipe.
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                const char* stdin_file = nullptr) {
    int in[2], out[2], err[2];
    // All pipe ends are close-on-exec, so the child keeps only the dup2'd copies on 0, 1 and 2. If
    // any pipe2 fails, the constructor returns with pid_ still -1, so started() is false.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_file) {
      // The file replaces the stdin pipe as fd 0. The pipe is still made, and its write end still
      // becomes stdin_.
      posix_spawn_file_actions_addopen(&actions, 0, stdin_file, O_RDONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    // stdout and stderr always go to pipes, so both streams can be checked apart.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Tests never journal into the user's state directory, nor contend for its lock.
    std::vector<std::string> argv_text = {kServer, "--no-journal"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() gives the non-const char* that posix_spawn wants. It points into argv_text, which
    // outlives the spawn.
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The test's extra variables come first, then the inherited ones.
    std::vector<std::string> env_text = extra_env;
    for (char** variable = environ; *variable; ++variable) {
      // rfind with position 0 is a starts-with test. Any inherited TESK_MCP_TOKEN is dropped, so
      // the server sees a token only when the test passes one.
      if (std::string(*variable).rfind("TESK_MCP_TOKEN=", 0) != 0) env_text.push_back(*variable);
    }
    std::vector<char*> env;
    for (std::string& variable : env_text) env.push_back(variable.data());
    env.push_back(nullptr);
    // posix_spawn returns an error number on failure, and pid_ -1 then marks the process as not
    // started.
    if (::posix_spawn(&pid_, kServer, &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // After the child-side ends are closed, the child holds the only read end of stdin. Closing
    // stdin_ therefore gives the server end of input.
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  // Killing with SIGKILL and then reaping leaves no stray server holding a port or a zombie.
  // Descriptors already set to -1 are skipped.
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // False when a pipe could not be made or the spawn failed.
  bool started() const { return pid_ > 0; }
  void Write(const std::string& text) {
    // One write call. Its count is discarded, and the attribute only silences the unused-result
    // warning.
    [[maybe_unused]] const ssize_t n = ::write(stdin_, text.data(), text.size());
  }
  void CloseStdin() {
    ::close(stdin_);
    // -1 keeps the destructor from closing the descriptor a second time.
    stdin_ = -1;
  }
  // Sends any signal to the child, for example SIGTERM, to test a clean stop.
  void Signal(int signal) { ::kill(pid_, signal); }

  // The exit code, or -1 when the process did not exit normally within 20 s
  // (it is then killed). Output is collected meanwhile so pipes never fill.
  int WaitForExit() {
    // A fixed 20 s budget, counted from the call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // Reading before each poll of the child keeps a chatty server from blocking on a full pipe.
      // The 50 ms wait inside Collect also paces this loop.
      Collect(50);
      // WNOHANG makes this a check that does not block. It returns the pid only once the child has
      // ended.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Marks the pid as reaped, so the destructor will not signal it.
        exited_ = true;
        // Drains what was buffered before exit. It stops at the first call that reads nothing,
        // such as when read returns 0 at end of file.
        while (Collect(0)) {
        }
        // Death by a signal also gives -1, so a crash and a timeout look the same to callers.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    // On timeout the child is still running. exited_ stays false, so the destructor's SIGKILL ends
    // it.
    return -1;
  }

  // Collects output until stderr, or stdout, holds text (or 20 s pass).
  bool WaitForStderr(const std::string& text) { return WaitFor(stderr_text_, text); }
  // Same as WaitForStderr, but for stdout.
  bool WaitForStdout(const std::string& text) { return WaitFor(stdout_text_, text); }

  // Everything gathered so far. It is complete only after WaitForExit has drained the pipes.
  const std::string& out() const { return stdout_text_; }
  const std::string& err() const { return stderr_text_; }

 private:
  // collected refers to a member that Collect appends to, so each check sees the new text. Text
  // that is already present returns true without waiting.
  bool WaitFor(const std::string& collected, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (collected.find(text) == std::string::npos) {
      // Checked only after a miss, so one last Collect can still find the text just before the
      // deadline.
      if (std::chrono::steady_clock::now() > deadline) return false;
      Collect(50);
    }
    return true;
  }

  // Reads what is available; true when anything was read.
  bool Collect(int wait_ms) {
    // Waits up to wait_ms for either pipe. A timeout or a poll error counts as nothing read.
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    if (::poll(fds, 2, wait_ms) <= 0) return false;
    bool any = false;
    char chunk[4096];
    // Each pipe is polled again on its own with no wait, so read never blocks on the quiet one.
    for (auto [fd, text] : {std::pair{stdout_, &stdout_text_}, std::pair{stderr_, &stderr_text_}}) {
      pollfd one = {fd, POLLIN, 0};
      if (::poll(&one, 1, 0) <= 0 || !(one.revents & POLLIN)) continue;
      // At most 4096 bytes per pipe per call. Longer output is taken over later calls.
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        text->append(chunk, static_cast<size_t>(n));
        any = true;
      }
    }
    return any;
  }

  // -1 until a spawn succeeds.
  pid_t pid_ = -1;
  // Set once waitpid has reaped the child.
  bool exited_ = false;
  // Parent ends of the pipes. -1 means not open.
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  // All output gathered so far, appended in arrival order.
  std::string stdout_text_, stderr_text_;
};

// Sends a full session and closes input. The server must exit 0 on its own.
TEST(ServerProcessTest, StdioAnswersLineByLineAndExitsAtEndOfInput) {
  ServerProcess server({});
  ASSERT_TRUE(server.started());
  // The middle line is a notification with no id, so it gets no reply. Only two lines are
  // expected.
  server.Write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
               "\n"
               R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
               "\n"
               R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
               "\n");
  // Ending input is what should make the server exit.
  server.CloseStdin();
  EXPECT_EQ(server.WaitForExit(), 0) << server.err();
  // Exactly two lines, the initialize result and the pong: nothing else
  // reaches stdout, not even the logs.
  const std::string& out = server.out();
  // The first newline separates the initialize reply from the rest.
  const size_t first_end = out.find('\n');
  ASSERT_NE(first_end, std::string::npos) << out;
  // The reply must start with id 0 and a result object.
  EXPECT_EQ(out.rfind(R"({"id":0,"jsonrpc":"2.0","result":{)", 0), 0u) << out;
  EXPECT_NE(out.find(R"("protocolVersion":"2025-06-18")"), std::string::npos) << out;
  // Everything after the first line must be exactly the pong. This shows that the notification
  // drew no reply and that nothing else went to stdout.
  EXPECT_EQ(out.substr(first_end + 1), std::string(kPong) + "\n");
  // The start-up log goes to stderr.
  EXPECT_NE(server.err().find("serving MCP on stdio"), std::string::npos) << server.err();
}

// A fresh server for each signal, with stdin left open.
TEST(ServerProcessTest, StopSignalsEndTheServerCleanly) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServerProcess server({});
    ASSERT_TRUE(server.started());
    server.Write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    // The newline that ends the pong proves the server is serving before the signal is sent.
    ASSERT_TRUE(server.WaitForStdout("\n")) << server.err();
    // Stdin stays open: only the signal can end it.
    server.Signal(signal);
    // 0 means the signal was handled as a clean stop. Death by the signal would give -1.
    EXPECT_EQ(server.WaitForExit(), 0) << server.err();
    EXPECT_EQ(server.out(), std::string(kPong) + "\n");
  }
}

// HTTP mode with a token taken from the environment.
TEST(ServerProcessTest, HttpModeServesAndNeverShowsTheToken) {
  const std::string token = "tok-3f9a1c2b7d";
  // Port 0 lets the system pick a free port. The chosen port is then read from stderr.
  ServerProcess server({"--http", "127.0.0.1:0"}, {"TESK_MCP_TOKEN=" + token});
  ASSERT_TRUE(server.started());
  const std::string marker = "serving MCP over HTTP at http://127.0.0.1:";
  // The tests treat "(stdio):\n" as the end of the start-up text, which also holds the URL line.
  ASSERT_TRUE(server.WaitForStderr("(stdio):\n")) << server.err();
  const size_t at = server.err().find(marker);
  ASSERT_NE(at, std::string::npos) << server.err();
  // atoi stops at the first non-digit, so "…:43117/mcp" gives 43117.
  const int port = std::atoi(server.err().c_str() + at + marker.size());
  ASSERT_GT(port, 0);

  // Connects to the port the server reported.
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10);
  // No Authorization header, so the request must be refused with 401.
  const httplib::Result without_token = client.Post("/mcp", R"({"id":1,"method":"ping"})", "application/json");
  ASSERT_TRUE(without_token);
  EXPECT_EQ(without_token->status, 401);
  // The bearer token from the environment must be accepted.
  const httplib::Result with_token = client.Post("/mcp", {{"Authorization", "Bearer " + token}},
                                                 R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                                                 "application/json");
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->status, 200);
  // Over HTTP the body is the bare reply, with no trailing newline as on stdio.
  EXPECT_EQ(with_token->body, kPong);

  // Only a signal ends an HTTP server here.
  server.Signal(SIGTERM);
  EXPECT_EQ(server.WaitForExit(), 0) << server.err();
  // The start-up text names the URL and both client configurations.
  EXPECT_NE(server.err().find("\"url\":\"http://127.0.0.1:" + std::to_string(port) + "/mcp\""),
            std::string::npos)
      << server.err();
  // The stdio configuration names this very binary as its command.
  EXPECT_NE(server.err().find("\"command\":\"" + std::string(kServer)), std::string::npos)
      << server.err();
  // The token must appear nowhere in stderr, not even in the printed configurations.
  EXPECT_EQ(server.err().find(token), std::string::npos) << server.err();
  // HTTP mode writes nothing at all to stdout.
  EXPECT_EQ(server.out(), "");
}

// Bad option and argument errors exit with 2. Failures while loading a plug-in, context or scene
// exit with 1.
TEST(ServerProcessTest, StartUpFailuresExitWithAMessage) {
  struct {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } kCases[] = {
      {{"--bogus"}, 2, "tesk-mcp: unknown option '--bogus' (see --help)"},
      {{"--http", "nowhere"}, 2, "'nowhere' is not a port number"},
      {{"--token-file", "/nonexistent/token"}, 2, "cannot read token file '/nonexistent/token'"},
      {{"--plugin", "/nonexistent/plugin.so"}, 1, "cannot load plug-in '/nonexistent/plugin.so'"},
      {{"--context", "NoSuchViewer"}, 1, "--context: no value context named 'NoSuchViewer'"},
      {{"--plugin", TESK_HOST_LIBRARY}, 1, "has no tesk_plugin_load entry point"},
      {{"--plugin", TESK_FAILING_PLUGIN}, 1,
       "plug-in '" TESK_FAILING_PLUGIN "' failed to load (tesk_plugin_load returned 7)"},
      {{"/nonexistent/scene.tsk"}, 1, "cannot read scene file '/nonexistent/scene.tsk'"},
  };
  // Each case gets a fresh server. The message is matched as a substring of stderr.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    ServerProcess server(c.args);
    ASSERT_TRUE(server.started());
    // Closed at once, so a server that wrongly started would still end.
    server.CloseStdin();
    EXPECT_EQ(server.WaitForExit(), c.exit_code) << server.err();
    EXPECT_NE(server.err().find(c.message), std::string::npos) << server.err();
    // No failure text may reach stdout.
    EXPECT_EQ(server.out(), "");
  }
}

// Runs a server with args over stdio, sends lines, closes its input and
// returns what it wrote to stdout; the exit code goes to exit_code.
std::string RunStdioSession(const std::vector<std::string>& args, const std::string& lines,
                            int& exit_code, std::string* err = nullptr) {
  // Spawns, writes every line in one Write call, then closes input and waits.
  ServerProcess server(args);
  // exit_code is left untouched here, so callers start it at -1 and the check then fails.
  if (!server.started()) return "<not started>";
  server.Write(lines);
  server.CloseStdin();
  exit_code = server.WaitForExit();
  if (err) *err = server.err();
  return server.out();
}

// A list_objects request line, newline included.
constexpr char kListObjects[] =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_objects"}})" "\n";

// Default scene, with the MonoViewer value context named.
TEST(ServerProcessTest, StartsWithTheDefaultSceneAndActsInANamedContext) {
  int exit_code = -1;
  std::string err;
  const std::string out = RunStdioSession({"--context", "MonoViewer"}, kListObjects, exit_code, &err);
  EXPECT_EQ(exit_code, 0) << err;
  for (const char* object : {"MonoViewer", "Camera", "Background"}) {
    SCOPED_TRACE(object);
    // Object names are looked for right after an escaped quote, because the listing appears as
    // JSON text inside a JSON string.
    EXPECT_NE(out.find(std::string("\\\"") + object), std::string::npos) << out;
  }
  // The named context is announced at start-up.
  EXPECT_NE(err.find("messages act in the value context 'MonoViewer'"), std::string::npos) << err;
}

// A write that names no context lands in the one --context names: the saved
// scene holds it as that viewer's value, and not as the global one.
TEST(ServerProcessTest, WritesWithoutAContextLandInTheNamedContext) {
  // A leftover file from an earlier run is removed first.
  const std::string saved = ::testing::TempDir() + "server_process_test_context.tsk";
  std::remove(saved.c_str());
  // A write that names no context, then a save to the temporary path.
  const std::string lines =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_parameter",)"
      R"("arguments":{"object":"Camera","parameter":"Position","value":"1 2 3"}}})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"save_state",)"
      R"("arguments":{"path":")" + saved + R"("}}})" "\n";
  int exit_code = -1;
  std::string err;
  const std::string out = RunStdioSession({"--context", "MonoViewer"}, lines, exit_code, &err);
  EXPECT_EQ(exit_code, 0) << err;
  // Sorts the saved Camera.Position lines by whether they start with the {"MonoViewer"} prefix.
  std::ifstream file(saved);
  std::string line, per_viewer, global;
  while (std::getline(file, line)) {
    if (line.find("Camera.Position") == std::string::npos) continue;
    (line.rfind("{\"MonoViewer\"}", 0) == 0 ? per_viewer : global) += line + "\n";
  }
  // Removed once it has been read.
  std::remove(saved.c_str());
  // The value must be held per viewer.
  EXPECT_NE(per_viewer.find("1 2 3"), std::string::npos) << "per viewer:\n" << per_viewer << out;
  // The value must not be held globally.
  EXPECT_EQ(global.find("1 2 3"), std::string::npos) << "global:\n" << global;
}

// The scene file replaces the default scene. The broken line is skipped, not fatal.
TEST(ServerProcessTest, StartsFromASavedSceneInsteadOfTheDefault) {
  const std::string scene = ::testing::TempDir() + "server_process_test_scene.tsk";
  {
    // The file closes at the end of the block, so it is flushed before the server reads it.
    std::ofstream file(scene);
    file << "# a scene of two objects and one broken line\n"
            "<> SideView = new Scene/Viewer\n"
            "<> Backdrop = new Scene/Background\n"
            "this line is not a script line\n";
  }
  int exit_code = -1;
  std::string err;
  // The scene path is the last, positional argument.
  const std::string out =
      RunStdioSession({"--context", "SideView", scene}, kListObjects, exit_code, &err);
  std::remove(scene.c_str());
  EXPECT_EQ(exit_code, 0) << err;
  EXPECT_NE(out.find("Backdrop"), std::string::npos) << out;
  EXPECT_NE(out.find("SideView"), std::string::npos) << out;
  // MonoViewer's absence shows the default scene was not loaded as well.
  EXPECT_EQ(out.find("MonoViewer"), std::string::npos) << out;
  // The start-up log counts the skipped lines, here 1.
  EXPECT_NE(err.find("1 lines failed and were skipped"), std::string::npos) << err;
}

// The same capture request, with the renderer and without it.
TEST(ServerProcessTest, NoRendererMeansNoScreenshots) {
  const std::string capture =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"capture_screenshot",)"
      R"("arguments":{"context":"MonoViewer","width":32,"height":24}}})"
      "\n";
  struct {
    std::vector<std::string> args;
    bool image_expected;
  } kCases[] = {{{}, true}, {{"--no-renderer"}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.empty() ? "with renderer" : "--no-renderer");
    int exit_code = -1;
    std::string err;
    const std::string out = RunStdioSession(c.args, capture, exit_code, &err);
    EXPECT_EQ(exit_code, 0) << err;
    // An image and an error are expected in exactly opposite cases.
    EXPECT_EQ(out.find(R"("type":"image")") != std::string::npos, c.image_expected) << out;
    EXPECT_EQ(out.find(R"("isError":true)") != std::string::npos, !c.image_expected) << out;
  }
}

// A tool added by the example plug-in is called by name.
TEST(ServerProcessTest, PluginToolsAreServed) {
  int exit_code = -1;
  std::string err;
  const std::string out = RunStdioSession(
      {"--plugin", TESK_EXAMPLE_PLUGIN},
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"count_objects_by_type"}})"
      "\n",
      exit_code, &err);
  EXPECT_EQ(exit_code, 0) << err;
  // A result with content, not an error.
  EXPECT_EQ(out.rfind(R"({"id":1,"jsonrpc":"2.0","result":{"content":[)", 0), 0u) << out;
  // Neither an error flag nor an unknown-tool answer may appear.
  EXPECT_EQ(out.find("isError"), std::string::npos) << out;
  EXPECT_EQ(out.find("unknown tool"), std::string::npos) << out;
}

// Both options print and exit without any input.
TEST(ServerProcessTest, HelpAndVersionGoToStdout) {
  struct {
    const char* option;
    const char* starts_with;
  } kCases[] = {{"--help", "Usage: tesk-mcp"}, {"--version", "tesk-mcp 1.0\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.option);
    ServerProcess server({c.option});
    ASSERT_TRUE(server.started());
    // The stdin pipe is still open, yet the server must exit 0.
    EXPECT_EQ(server.WaitForExit(), 0);
    EXPECT_EQ(server.out().rfind(c.starts_with, 0), 0u) << server.out();
  }
}

// A plug-in that prints to stdout while it loads and unloads: over stdio the
// client still reads nothing but replies, and the prints go to stderr.
TEST(ServerProcessTest, APluginsStrayPrintsNeverReachTheProtocol) {
  int exit_code = -1;
  std::string err;
  const std::string out =
      RunStdioSession({"--plugin", TESK_PRINTING_PLUGIN}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n",
                      exit_code, &err);
  EXPECT_EQ(exit_code, 0) << err;
  // Stdout holds the pong and nothing else.
  EXPECT_EQ(out, std::string(kPong) + "\n");
  // Each stray print must turn up on stderr instead.
  for (const char* print : {"stray print from a plug-in", "stray write from a plug-in", "stray print while unloading"}) {
    EXPECT_NE(err.find(print), std::string::npos) << print << " is lost:\n" << err;
  }
}

// Reading stdin fails (it is a directory here): the server says so and ends
// with 1, rather than taking it for the end of input.
TEST(ServerProcessTest, AStdinReadErrorEndsWithExitCode1) {
  // "/" is opened as stdin, and reading a directory fails.
  ServerProcess server({}, {}, "/");
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.WaitForExit(), 1) << server.err();
  EXPECT_NE(server.err().find("reading stdin failed"), std::string::npos) << server.err();
  // A failed read prints nothing on stdout.
  EXPECT_EQ(server.out(), "");
}

// A loopback port held by this test, as another program would hold it.
class TakenPort {
 public:
  // Binds loopback port 0 so the kernel picks one, and listens so the port stays taken. Any
  // failure leaves port_ at 0, which the tests assert against.
  TakenPort() {
    // Close-on-exec keeps the socket out of the spawned server, so only this test's pid holds the
    // port, as the holder checks expect.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // Converts from network byte order to the port number shown to the server.
    port_ = ntohs(address.sin_port);
  }
  // Releasing the socket frees the port when the test ends.
  ~TakenPort() { ::close(fd_); }
  // 0 when the port could not be taken.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Each level shows its own lines and those above it, never those below.
TEST(ServerProcessTest, LogLevelHidesTheLevelsBelowIt) {
  // The ping line sent to each server.
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
  // A token with stdio is mentioned at debug level, serving at info level,
  // a taken watch port at warning level.
  const std::vector<std::string> token = {"TESK_MCP_TOKEN=log-level-token"};
  // One taken port serves all four cases and forces the warning about the watch port.
  const TakenPort taken;
  ASSERT_GT(taken.port(), 0);
  // For each level, which of the three marker messages must appear.
  const struct {
    const char* level;
    bool warning, info, debug;
  } kCases[] = {{"error", false, false, false},
                {"warning", true, false, false},
                {"info", true, true, false},
                {"debug", true, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    // The watch port is taken and a token is set. Each case therefore has a warning, an info and a
    // debug message to show or hide.
    ServerProcess server({"--log-level", c.level, "--no-renderer", "--watch", std::to_string(taken.port())}, token);
    ASSERT_TRUE(server.started());
    server.Write(ping);
    server.CloseStdin();
    EXPECT_EQ(server.WaitForExit(), 0) << server.err();
    // The watch-port fallback message, logged at warning level.
    EXPECT_EQ(server.err().find("serving the watch page on a free port") != std::string::npos, c.warning)
        << server.err();
    // The serving message, logged at info level.
    EXPECT_EQ(server.err().find("serving MCP on stdio") != std::string::npos, c.info) << server.err();
    // The token-with-stdio message, logged at debug level.
    EXPECT_EQ(server.err().find("stdio is not checked") != std::string::npos, c.debug) << server.err();
    // The log level never changes what stdout carries.
    EXPECT_EQ(server.out(), std::string(kPong) + "\n");
  }
}

// What an HTTP server prints at start-up for the address it listens on: an
// IPv6 address in brackets in the URL, and a warning when a non-loopback
// address has no token.
TEST(ServerProcessTest, HttpStartUpTextFitsTheAddress) {
  // Address, whether a token is set, the expected URL start, and whether the no-token warning is
  // expected.
  const struct {
    const char* address;
    bool token;
    const char* url_start;
    bool warned;
  } kCases[] = {
      {"[::1]:0", false, "http://[::1]:", false},
      {"127.0.0.1:0", false, "http://127.0.0.1:", false},
      {"0.0.0.0:0", false, "http://0.0.0.0:", true},
      {"0.0.0.0:0", true, "http://0.0.0.0:", false},
  };
  // A fresh server for each address.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.address) + (c.token ? " with a token" : ""));
    // Only the last case sets a token.
    ServerProcess server({"--http", c.address},
                         c.token ? std::vector<std::string>{"TESK_MCP_TOKEN=start-up-token"} : std::vector<std::string>{});
    ASSERT_TRUE(server.started());
    // The start-up text is complete once the stdio configuration header has appeared.
    ASSERT_TRUE(server.WaitForStderr("(stdio):\n")) << server.err();
    // Stopped by a signal once the start-up text is out.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(), 0) << server.err();
    // The endpoint URL starts as the case expects.
    EXPECT_NE(server.err().find(std::string("MCP endpoint: ") + c.url_start), std::string::npos) << server.err();
    EXPECT_EQ(server.err().find("without a bearer token: anyone who can reach this address can drive the scene") !=
                  std::string::npos,
              c.warned)
        << server.err();
  }
}

// The stdio configuration an HTTP server prints starts an equivalent server
// from any directory: plug-in and scene paths made absolute, the scene after
// "--", and the context and renderer choice carried over.
TEST(ServerProcessTest, PrintedStdioConfigurationCarriesTheOptions) {
  namespace fs = std::filesystem;
  // The scene file in the test's temporary directory.
  const fs::path scene = fs::path(::testing::TempDir()) / "server_process_config_scene.tsk";
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(scene) << "<> SideView = new Scene/Viewer\n";
  // Paths are passed relative, so the printed configuration must turn them absolute.
  const std::string relative_scene = fs::relative(scene).string();
  const std::string relative_plugin = fs::relative(TESK_EXAMPLE_PLUGIN).string();
  // The context, renderer choice, plug-in and scene that the printed configuration must carry
  // over.
  ServerProcess server({"--http", "127.0.0.1:0", "--context", "SideView", "--no-renderer", "--plugin",
                        relative_plugin, relative_scene});
  // The server must have started.
  ASSERT_TRUE(server.started());
  // The configuration is printed during start-up.
  ASSERT_TRUE(server.WaitForStderr("(stdio):\n")) << server.err();
  // Stops the HTTP server once the configuration has been printed.
  server.Signal(SIGTERM);
  // The server must stop cleanly.
  EXPECT_EQ(server.WaitForExit(), 0) << server.err();
  // The scene file is no longer needed.
  fs::remove(scene);

  // All of stderr, kept for parsing.
  const std::string& err = server.err();
  // The configuration JSON starts at the first brace after the "(stdio):\n" header.
  const size_t config_at = err.find('{', err.find("(stdio):\n"));
  ASSERT_NE(config_at, std::string::npos) << err;
  std::string error;
  // The length runs to that line's newline. If there is no newline, npos minus config_at is huge
  // and substr takes the rest.
  const VMCPJsonValue config = VMCPJsonValue::parse(err.substr(config_at, err.find('\n', config_at) - config_at), &error);
  // Parsing must succeed.
  ASSERT_EQ(error, "") << err;
  // The entry for this server in the client configuration.
  const VMCPJsonValue& entry = config["mcpServers"]["tesk"];
  // canonical resolves any symlinks, so both sides name the binary the same way.
  EXPECT_EQ(entry["command"].asString(""), fs::canonical(kServer).string());
  std::vector<std::string> args;
  // A non-string arg becomes a visible placeholder, so the mismatch shows in the failure.
  for (const VMCPJsonValue& arg : entry["args"].asArray()) args.push_back(arg.asString("<not a string>"));
  // The scene path joins the canonical parent with the file name, because the file is already
  // removed and canonical needs an existing path.
  EXPECT_EQ(args, (std::vector<std::string>{"--no-journal", "--context", "SideView", "--no-renderer", "--plugin",
                                            fs::canonical(TESK_EXAMPLE_PLUGIN).string(), "--",
                                            fs::canonical(scene.parent_path()).string() + "/" +
                                                scene.filename().string()}));
}

// A taken watch port is not fatal: the server moves to a free port.
TEST(ServerProcessTest, ATakenWatchPortFallsBackToAFreeOne) {
  // The port this test holds.
  const TakenPort taken;
  // The port must really be held.
  ASSERT_GT(taken.port(), 0);
  // The port as text, for the messages below.
  const std::string port = std::to_string(taken.port());
  // The taken port as the watch port.
  ServerProcess server({"--watch", port, "--no-renderer"});
  // Waits until the watch page URL has been announced.
  ASSERT_TRUE(server.WaitForStderr("watch page: http://127.0.0.1:")) << server.err();
  // The message names the taken port.
  EXPECT_NE(server.err().find("port " + port + " is taken by "), std::string::npos) << server.err();
  // The holder named is this test process, since only it holds the socket.
  EXPECT_NE(server.err().find("(pid " + std::to_string(::getpid()) + "); serving the watch page on a free port"),
            std::string::npos)
      << server.err();
  // The announced URL must not use the taken port.
  EXPECT_EQ(server.err().find("watch page: http://127.0.0.1:" + port + "/"), std::string::npos) << server.err();
  // The server still answers after the fallback.
  server.Write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
  // The pong must arrive.
  EXPECT_TRUE(server.WaitForStdout(std::string(kPong) + "\n")) << server.err();
  // Ending input ends the server.
  server.CloseStdin();
  // Exit must be clean.
  EXPECT_EQ(server.WaitForExit(), 0) << server.err();
}

// Unlike the watch port, a taken HTTP port ends the start with exit 1.
TEST(ServerProcessTest, ATakenHttpPortStopsTheStartNamingThePortAndItsHolder) {
  // The port this test holds.
  const TakenPort taken;
  // The port must really be held.
  ASSERT_GT(taken.port(), 0);
  // The taken port as the HTTP address.
  const std::string address = "127.0.0.1:" + std::to_string(taken.port());
  // HTTP on the taken port.
  ServerProcess server({"--http", address, "--no-renderer"});
  // It exits without its input being closed.
  EXPECT_EQ(server.WaitForExit(), 1) << server.err();
  // The message names the address.
  EXPECT_NE(server.err().find("cannot listen on " + address + ": the port is taken by "), std::string::npos)
      << server.err();
  // It also names the holder by this test's pid.
  EXPECT_NE(server.err().find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos) << server.err();
}

}  // namespace
