// The tesk-mcp executable over HTTP on 127.0.0.1 against clients that
// misbehave: they hang up mid-request, send a byte at a time or stall, or
// open connections by the thousand and abandon them. The server must keep
// serving everyone else and keep its memory and threads bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/http_server_process.h"

namespace {

using tesk::test::HttpRequestHead;
using tesk::test::HttpServerProcess;
using tesk::test::RawConnection;

constexpr char kServer[] = TESK_BINARY_DIR "/server/tesk-mcp";
constexpr const char* kPing = tesk::test::kHttpPing;
constexpr const char* kPong = tesk::test::kHttpPong;

// AddressSanitizer keeps freed blocks in a quarantine (256 MB by default) before reuse, so
// under it a bounded server still shows that much more resident memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthAllowanceKb = (64 + 256) * 1024;
#else
constexpr long kRssGrowthAllowanceKb = 64 * 1024;
#endif

class ServerSurvival : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.port(), 0) << server_.log();
    ASSERT_EQ(server_.Ping(), kPong) << server_.log();
  }

  HttpServerProcess server_{kServer};
};

// Cut off at every stage of a request: in the head, in the body, and after
// a whole request before the reply is read.
TEST_F(ServerSurvival, ClientsThatHangUpMidRequestLeaveTheServerServing) {
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"describe_scene","arguments":{}}})";
  const std::string whole = HttpRequestHead(body.size()) + body;
  const std::vector<size_t> cut_points = {1, 20, HttpRequestHead(body.size()).size(), whole.size() - 10, whole.size()};
  for (int round = 0; round < 20; ++round) {
    for (size_t cut : cut_points) {
      RawConnection connection(server_.port());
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
  RawConnection stalled(server_.port());
  ASSERT_TRUE(stalled.Send(HttpRequestHead(body.size()) + body.substr(0, 5)));

  RawConnection trickling(server_.port());
  ASSERT_TRUE(trickling.Send(HttpRequestHead(body.size())));
  for (size_t i = 0; i < body.size(); ++i) {
    ASSERT_TRUE(trickling.Send(body.substr(i, 1)));
    if (i % 10 == 0) {
      EXPECT_EQ(server_.Ping(), kPong) << "not served beside a slow client";
    }
  }
  EXPECT_NE(trickling.ReceiveWithin(std::chrono::seconds(60), kPong).find(kPong), std::string::npos)
      << "the slow client got no answer";

  EXPECT_TRUE(stalled.ClosedByServerWithin(std::chrono::seconds(120)))
      << "a stalled request kept its connection open";
  EXPECT_EQ(server_.Ping(), kPong) << server_.log();
}

// A thousand connections, most never sending a byte, some a part of a
// request. While two hundred of them are open the server holds no more
// threads than before, and afterwards its memory has not grown with their
// number. The figures for ten thousand are in bench/abandoned_connections_bench.
TEST_F(ServerSurvival, AbandonedConnectionsLeaveThreadsAndMemoryBounded) {
  const long threads_before = server_.Status("Threads");
  const long rss_before = server_.Status("VmRSS");
  ASSERT_GT(threads_before, 0);
  ASSERT_GT(rss_before, 0);

  constexpr int kConnections = 1000, kBatch = 200;
  for (int opened = 0; opened < kConnections; opened += kBatch) {
    const auto batch = tesk::test::OpenAbandonedConnections(server_.port(), kBatch);
    ASSERT_EQ(batch.size(), size_t{kBatch}) << "connection " << opened + batch.size() << " refused";
    EXPECT_LE(server_.Status("Threads"), threads_before + 2) << "with " << kBatch << " connections open";
  }
  EXPECT_EQ(server_.Ping(), kPong) << server_.log();
  EXPECT_TRUE(server_.Alive());

  EXPECT_LE(server_.Status("Threads"), threads_before + 2);
  const long rss_growth_kb = server_.Status("VmRSS") - rss_before;
  EXPECT_LT(rss_growth_kb, kRssGrowthAllowanceKb) << "memory grew by " << rss_growth_kb << " kB";
}

}  // namespace
