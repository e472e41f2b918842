// tesk-mcp serving HTTP on a free loopback port as a child process, and raw
// TCP connections to it, for the tests and benchmarks that treat the server
// as a black box: what it answers, and what threads and memory it holds.
// Plain C++ (no test framework), so a benchmark can use it too.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tesk::test {

inline constexpr char kHttpToken[] = "survival-token-5e1d";
inline constexpr char kHttpPing[] = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
inline constexpr char kHttpPong[] = R"({"id":1,"jsonrpc":"2.0","result":{}})";

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server's log goes to a file so it can never block on a full pipe; it
// is killed when the object goes.
class HttpServerProcess {
 public:
  // args follow "--http 127.0.0.1:0"; by default the server keeps its scene
  // in memory and logs only warnings.
  explicit HttpServerProcess(const std::string& executable,
                             const std::vector<std::string>& args = {"--no-renderer", "--log-level", "warning",
                                                                     "--no-journal"}) {
    char pattern[] = "/tmp/http_server_process.XXXXXX";
    if (!mkdtemp(pattern)) return;
    directory_ = pattern;
    log_ = directory_ + "/log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text = {executable, "--http", "127.0.0.1:0"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {std::string("TESK_MCP_TOKEN=") + kHttpToken};
    for (char** variable = environ; *variable; ++variable)
      if (std::string(*variable).rfind("TESK_MCP_TOKEN=", 0) != 0) env_text.push_back(*variable);
    std::vector<char*> env;
    for (std::string& variable : env_text) env.push_back(variable.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) port_ = WaitForPort();
  }

  ~HttpServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!directory_.empty()) {
      unlink(log_.c_str());
      rmdir(directory_.c_str());
    }
  }
  HttpServerProcess(const HttpServerProcess&) = delete;
  HttpServerProcess& operator=(const HttpServerProcess&) = delete;

  // 0 when the server never announced its endpoint.
  int port() const { return port_; }
  std::string log() const { return ReadWholeFile(log_); }

  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // A field of /proc/<pid>/status as a number ("VmRSS" in kB, "Threads").
  long Status(const std::string& field) const {
    std::istringstream status(ReadWholeFile("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(status, line))
      if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
  }

  // The reply body to a ping, "" when there was none.
  std::string Ping() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(30);
    client.set_read_timeout(60);
    const httplib::Result result = client.Post(
        "/mcp", {{"Authorization", std::string("Bearer ") + kHttpToken}}, kHttpPing, "application/json");
    return result && result->status == 200 ? result->body : "";
  }

 private:
  // The server writes its endpoint to the log once it listens; this polls
  // the file for it, as nothing signals a write to a file.
  int WaitForPort() const {
    const std::string marker = "MCP endpoint: http://127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && Alive()) {
      const std::string text = log();
      const size_t at = text.find(marker);
      if (at != std::string::npos && text.find("/mcp", at + marker.size()) != std::string::npos)
        return std::atoi(text.c_str() + at + marker.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string directory_, log_;
};

// "POST /mcp" with the token and a Content-Length of body_size, up to the
// blank line.
inline std::string HttpRequestHead(size_t body_size) {
  return std::string("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n") +
         "Authorization: Bearer " + kHttpToken + "\r\nContent-Length: " + std::to_string(body_size) +
         "\r\n\r\n";
}

// A raw TCP connection to a loopback port, closed when it goes.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
  }
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // What the server sends until text arrives, it closes, or time runs out.
  std::string ReceiveWithin(std::chrono::seconds limit, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    char buffer[4096];
    while (received.find(text) == std::string::npos) {
      const int left = RemainingMs(deadline);
      pollfd watched{fd_, POLLIN, 0};
      if (left <= 0 || poll(&watched, 1, left) <= 0) break;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

  // True when the server closes the connection within the given time; what
  // it sends before closing is read and dropped.
  bool ClosedByServerWithin(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
      const int left = RemainingMs(deadline);
      pollfd watched{fd_, POLLIN, 0};
      if (left <= 0 || poll(&watched, 1, left) <= 0) return false;
      if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
  }

 private:
  static int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now())
                                .count());
  }

  int fd_ = -1;
};

// Opens count connections and sends a part of a request head on every
// fourth, as clients that go away without finishing do. Stops at the first
// refused connection, so fewer come back then.
inline std::vector<std::unique_ptr<RawConnection>> OpenAbandonedConnections(int port, int count) {
  const std::string partial = HttpRequestHead(100).substr(0, 30);
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < count; ++i) {
    auto connection = std::make_unique<RawConnection>(port);
    if (!connection->connected()) break;
    if (i % 4 == 0) connection->Send(partial);
    connections.push_back(std::move(connection));
  }
  return connections;
}

}  // namespace tesk::test
