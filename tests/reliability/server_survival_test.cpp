// The tesk-mcp executable over HTTP on 127.0.0.1 against clients that
// misbehave: they hang up mid-request, send a byte at a time or stall, or
// open connections by the thousand and abandon them. The server must keep
// serving everyone else and keep its memory and threads bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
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

namespace {

// AddressSanitizer keeps freed blocks in a quarantine (256 MB by default) before reuse, so
// under it a bounded server still shows that much more resident memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthAllowanceKb = (64 + 256) * 1024;
#else
constexpr long kRssGrowthAllowanceKb = 64 * 1024;
#endif

using Clock = std::chrono::steady_clock;

constexpr char kServer[] = TESK_BINARY_DIR "/server/tesk-mcp";
constexpr char kToken[] = "survival-token-5e1d";
constexpr char kPing[] = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
constexpr char kPong[] = R"({"id":1,"jsonrpc":"2.0","result":{}})";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// tesk-mcp serving HTTP on a free loopback port, its log in a file so it can
// never block on a full pipe.
class HttpServer {
 public:
  HttpServer() {
    char pattern[] = "/tmp/server_survival.XXXXXX";
    if (!mkdtemp(pattern)) return;
    directory_ = pattern;
    log_ = directory_ + "/log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text = {kServer, "--http", "127.0.0.1:0", "--no-renderer", "--log-level",
                                          "warning", "--no-journal"};
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {std::string("TESK_MCP_TOKEN=") + kToken};
    for (char** variable = environ; *variable; ++variable)
      if (std::string(*variable).rfind("TESK_MCP_TOKEN=", 0) != 0) env_text.push_back(*variable);
    std::vector<char*> env;
    for (std::string& variable : env_text) env.push_back(variable.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, kServer, &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) port_ = WaitForPort();
  }

  ~HttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (!directory_.empty()) {
      unlink(log_.c_str());
      rmdir(directory_.c_str());
    }
  }

  int port() const { return port_; }
  std::string log() const { return ReadFile(log_); }

  bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  // A field of /proc/<pid>/status as a number ("VmRSS" in kB, "Threads").
  long Status(const std::string& field) const {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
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
    const httplib::Result result =
        client.Post("/mcp", {{"Authorization", std::string("Bearer ") + kToken}}, kPing, "application/json");
    return result && result->status == 200 ? result->body : "";
  }

 private:
  int WaitForPort() const {
    const std::string marker = "MCP endpoint: http://127.0.0.1:";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      const std::string text = log();
      const size_t at = text.find(marker);
      if (at != std::string::npos && text.find("/mcp", at + marker.size()) != std::string::npos)
        return std::atoi(text.c_str() + at + marker.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  std::string directory_, log_;
};

// A raw TCP connection to the server, closed when it goes.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes) { return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // What the server sends until text arrives, it closes, or time runs out.
  std::string ReceiveWithin(std::chrono::seconds limit, const std::string& text) {
    const auto deadline = Clock::now() + limit;
    std::string received;
    char buffer[4096];
    while (Clock::now() < deadline && received.find(text) == std::string::npos) {
      pollfd watched{fd_, POLLIN, 0};
      if (poll(&watched, 1, 200) <= 0) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

  // True when the server closes the connection within the given time; what
  // it sends before closing is read and dropped.
  bool ClosedByServerWithin(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    while (Clock::now() < deadline) {
      pollfd watched{fd_, POLLIN, 0};
      if (poll(&watched, 1, 200) <= 0) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

std::string RequestHead(size_t body_size) {
  return std::string("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n") +
         "Authorization: Bearer " + kToken + "\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n";
}

class ServerSurvival : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.port(), 0) << server_.log();
    ASSERT_EQ(server_.Ping(), kPong) << server_.log();
  }

  HttpServer server_;
};

// Cut off at every stage of a request: in the head, in the body, and after
// a whole request before the reply is read.
TEST_F(ServerSurvival, ClientsThatHangUpMidRequestLeaveTheServerServing) {
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"describe_scene","arguments":{}}})";
  const std::string whole = RequestHead(body.size()) + body;
  const std::vector<size_t> cut_points = {1, 20, RequestHead(body.size()).size(), whole.size() - 10, whole.size()};
  for (int round = 0; round < 20; ++round) {
    for (size_t cut : cut_points) {
      Connection connection(server_.port());
      ASSERT_TRUE(connection.connected());
      connection.Send(whole.substr(0, cut));
    }
  }
  EXPECT_TRUE(server_.Alive()) << server_.log();
  EXPECT_EQ(server_.Ping(), kPong) << server_.log();
}

// A client that starts a request and stops sending is cut off by the read
// timeout, and while a client trickles its body in byte by byte, others are
// answered as usual.
TEST_F(ServerSurvival, SlowAndStalledClientsDoNotHoldUpOthers) {
  const std::string body = kPing;
  Connection stalled(server_.port());
  ASSERT_TRUE(stalled.Send(RequestHead(body.size()) + body.substr(0, 5)));

  Connection trickling(server_.port());
  ASSERT_TRUE(trickling.Send(RequestHead(body.size())));
  for (size_t i = 0; i < body.size(); ++i) {
    ASSERT_TRUE(trickling.Send(body.substr(i, 1)));
    if (i % 10 == 0) {
      EXPECT_EQ(server_.Ping(), kPong) << "not served beside a slow client";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(trickling.ReceiveWithin(std::chrono::seconds(60), kPong).find(kPong), std::string::npos)
      << "the slow client got no answer";

  EXPECT_TRUE(stalled.ClosedByServerWithin(std::chrono::seconds(120)))
      << "a stalled request kept its connection open";
  EXPECT_EQ(server_.Ping(), kPong) << server_.log();
}

// Thousands of connections, most never sending a byte, some a part of a
// request. Afterwards the server has no more threads than before and its
// memory has not grown with the number of connections.
TEST_F(ServerSurvival, TenThousandAbandonedConnectionsLeaveThreadsAndMemoryBounded) {
  const long threads_before = server_.Status("Threads");
  const long rss_before = server_.Status("VmRSS");
  ASSERT_GT(threads_before, 0);
  ASSERT_GT(rss_before, 0);

  const std::string partial = RequestHead(100).substr(0, 30);
  constexpr int kBatch = 200;
  for (int opened = 0; opened < 10000; opened += kBatch) {
    std::vector<std::unique_ptr<Connection>> batch;
    for (int i = 0; i < kBatch; ++i) {
      batch.push_back(std::make_unique<Connection>(server_.port()));
      ASSERT_TRUE(batch.back()->connected()) << "connection " << opened + i << " refused";
      if (i % 4 == 0) batch.back()->Send(partial);
    }
  }
  EXPECT_EQ(server_.Ping(), kPong) << server_.log();
  EXPECT_TRUE(server_.Alive());

  EXPECT_LE(server_.Status("Threads"), threads_before + 2);
  const long rss_growth_kb = server_.Status("VmRSS") - rss_before;
  EXPECT_LT(rss_growth_kb, kRssGrowthAllowanceKb) << "memory grew by " << rss_growth_kb << " kB";
}

}  // namespace
