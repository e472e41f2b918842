// tesk-mcp over stdio as an MCP client starts it: requests written one per
// line, replies read line by line, the log in a file, and a kill at any
// moment. Every wait is bounded, so a server that never answers or never
// exits fails the test rather than hanging it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/json/json_value.h"

extern char** environ;

namespace tesk::test {

using Qorn::mcp::VMCPJsonValue;

inline constexpr char kServer[] = TESK_BINARY_DIR "/server/tesk-mcp";

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The initialize request a 2025-06-18 client opens with.
inline VMCPJsonValue Initialize() {
  VMCPJsonValue params = VMCPJsonValue::MakeObject();
  params["protocolVersion"] = "2025-06-18";
  VMCPJsonValue request = VMCPJsonValue::MakeObject();
  request["jsonrpc"] = "2.0";
  request["id"] = 0;
  request["method"] = "initialize";
  request["params"] = params;
  return request;
}

inline VMCPJsonValue ToolCall(int id, const std::string& tool, const VMCPJsonValue& args) {
  VMCPJsonValue params = VMCPJsonValue::MakeObject();
  params["name"] = tool;
  params["arguments"] = args;
  VMCPJsonValue request = VMCPJsonValue::MakeObject();
  request["jsonrpc"] = "2.0";
  request["id"] = id;
  request["method"] = "tools/call";
  request["params"] = params;
  return request;
}

// The tool's own reply, the text item of a tools/call result; Null for
// anything else.
inline VMCPJsonValue ToolReply(const VMCPJsonValue& reply) {
  std::string error;
  for (const VMCPJsonValue& item : reply["result"]["content"].asArray())
    if (item["type"].asString("") == "text") return VMCPJsonValue::parse(item["text"].asString(""), &error);
  return VMCPJsonValue();
}
inline VMCPJsonValue ToolReply(const std::string& line) {
  std::string error;
  return ToolReply(VMCPJsonValue::parse(line, &error));
}

// args go to the program as they are.
class StdioServer {
 public:
  StdioServer(const std::vector<std::string>& args, const std::string& log_path) : log_path_(log_path) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text = {kServer};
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
  ~StdioServer() {
    Kill();
    if (stdin_ >= 0) ::close(stdin_);
    if (stdout_ >= 0) ::close(stdout_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string log() const { return ReadText(log_path_); }

  void Send(const VMCPJsonValue& request) {
    const std::string line = request.dump() + "\n";
    if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "cannot write to the server";
    }
  }

  // The next reply line, or "" when none is complete within wait_ms.
  std::string ReadLine(int wait_ms = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    size_t end;
    while ((end = pending_.find('\n')) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable = {stdout_, POLLIN, 0};
      if (::poll(&readable, 1, std::max<int>(0, static_cast<int>(left.count()))) <= 0) return "";
      char chunk[65536];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return "";
      pending_.append(chunk, static_cast<size_t>(n));
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
  }

  std::string Ask(const VMCPJsonValue& request) {
    Send(request);
    return ReadLine();
  }
  // The JSON-RPC reply to a request; Null when none came.
  VMCPJsonValue Request(const std::string& method, const VMCPJsonValue& params) {
    VMCPJsonValue request = VMCPJsonValue::MakeObject();
    request["jsonrpc"] = "2.0";
    request["id"] = ++last_id_;
    request["method"] = method;
    request["params"] = params;
    const std::string line = Ask(request);
    EXPECT_NE(line, "") << "no reply to " << request.dump() << "\n" << log();
    std::string error;
    const VMCPJsonValue reply = VMCPJsonValue::parse(line, &error);
    EXPECT_EQ(reply["id"].asInt(-1), last_id_) << line;
    return reply;
  }
  VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args) {
    VMCPJsonValue params = VMCPJsonValue::MakeObject();
    params["name"] = tool;
    params["arguments"] = args;
    return ToolReply(Request("tools/call", params));
  }

  // The whole scene as the server saves it.
  std::string SavedScene(const std::string& path) {
    VMCPJsonValue args = VMCPJsonValue::MakeObject();
    args["path"] = path;
    const VMCPJsonValue saved = Call("save_state", args);
    EXPECT_TRUE(saved["success"].asBool(false)) << saved.dump();
    return ReadText(path);
  }

  void Kill() {
    if (pid_ <= 0 || exited_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
  // Closes stdin, which asks the server to exit, and waits for the exit
  // code: -1 when it did not exit normally or not within 20 s (it is then
  // killed).
  int Finish() {
    ::close(stdin_);
    stdin_ = -1;
    if (!ExitsWithin(std::chrono::seconds(20))) {
      ADD_FAILURE() << "the server did not exit at the end of its input\n" << log();
      Kill();
      return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // A process descriptor becomes readable when the process exits.
  bool ExitsWithin(std::chrono::seconds limit) const {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0) return false;
    pollfd exited = {process, POLLIN, 0};
    const bool done =
        ::poll(&exited, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1;
    ::close(process);
    return done;
  }

  std::string log_path_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int stdin_ = -1, stdout_ = -1;
  int last_id_ = 1000;
  std::string pending_;
};

}  // namespace tesk::test
