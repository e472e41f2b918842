// Long work seen from the transports: progress notifications before the
// reply, cancellation by notifications/cancelled and by a closed event
// stream, and messages that only read never waiting for the scene.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/in_flight_requests.h"
#include "server/message_handler.h"
#include "server/request_work.h"
#include "server/stdio_transport.h"
#include "tesk/core/scene_lock.h"
#include "tesk/core/work_monitor.h"
#include "tests/server/event_stream_post.h"
#include "tests/server/http_test_server.h"
#include "tests/support/deadline.h"
#include "tests/support/test_provider.h"

namespace tesk::server {
namespace {

using namespace std::chrono_literals;
using Qorn::mcp::VMCPJsonValue;

// A provider tool that works, reporting progress, until its request is
// cancelled or the test opens the latch; then it answers "released".
class LongWorkTool {
 public:
  // Registers a test provider under kKey that serves the tool long_work by running Work; it stays
  // registered until the destructor.
  LongWorkTool() {
    Qorn::mcp::VMCPRegistry::Register(kKey, Tessel::MakeStrong<test::TestProvider>(
                                                 std::vector<std::string>{"long_work"},
                                                 [this](const std::string&, const VMCPJsonValue&) {
                                                   return Work();
                                                 }));
  }
  // Opens the latch before unregistering, so a Work loop still running ends instead of spinning.
  ~LongWorkTool() {
    release_ = true;
    Qorn::mcp::VMCPRegistry::Unregister(kKey);
  }
  void Release() { release_ = true; }
  // Ready once a call was cancelled.
  std::future<void> Stopped() { return stopped_.get_future(); }

 private:
  // Loops until release_ is set. Each pass reports a step through the tracker, which the
  // transports turn into progress for the request.
  VMCPJsonValue Work() {
    // A total of 0 leaves the total unknown; "working" is the message the clients see in each
    // progress notification.
    Qorn::WorkTracker tracker(0, "working");
    while (!release_) {
      // Checked before check() acts on the cancellation, so Stopped() becomes ready as soon as the
      // request is cancelled.
      if (tracker.stopped()) stopped_.set_value();
      tracker.check();
      tracker.advance();
      std::this_thread::yield();
    }
    VMCPJsonValue reply;
    reply["success"] = true;
    reply["note"] = "released";
    return reply;
  }

  static constexpr char kKey[] = "zz_long_work_test";
  std::atomic<bool> release_{false};
  std::promise<void> stopped_;
};

// id is JSON text, a number or a quoted string. meta is spliced into params after the arguments,
// either as ",\"_meta\":{...}" or as "" for none.
std::string LongWorkRequest(const std::string& id, const std::string& meta) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + id +
         ",\"method\":\"tools/call\",\"params\":{\"name\":\"long_work\",\"arguments\":{}" + meta + "}}";
}

// The request id is JSON text too, so "\"c1\"" names a string id.
std::string CancelNotification(const std::string& id) {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":" + id +
         ",\"reason\":\"test\"}}";
}

// Fails the test on malformed JSON but still returns what was parsed, so the caller can go on.
VMCPJsonValue Parse(const std::string& text) {
  std::string error;
  VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "") << text;
  return value;
}

// The message handler the stdio transport is given.
std::string Answer(const std::string& text) { return AnswerMessage(text, {}); }

TEST(MessageFactsTest, TellRequestsTokensAndCancels) {
  struct {
    const char* name;
    std::string text;
    bool is_request;
    std::string id;
    std::string tool;
    std::string token;  // JSON text of the progress token
    std::string cancels;
  } kCases[] = {
      {"request with a token", LongWorkRequest("7", ",\"_meta\":{\"progressToken\":\"p\"}"), true, "7", "long_work",
       "\"p\"", ""},
      {"request without one", LongWorkRequest("\"a\"", ""), true, "\"a\"", "long_work", "null", ""},
      {"not a tool call", "{\"id\":1,\"method\":\"ping\"}", true, "1", "", "null", ""},
      {"notification", "{\"method\":\"notifications/initialized\"}", false, "", "", "null", ""},
      {"cancel", CancelNotification("7"), false, "", "", "null", "7"},
      {"batch", "[" + LongWorkRequest("1", "") + "]", false, "", "", "null", ""},
      {"not JSON", "{", false, "", "", "null", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The table shows the rules. Only a single object with an id is a request; batches and text
    // that is not JSON are neither requests nor cancels. tool is set only for tools/call, a
    // missing token dumps as null, and cancels holds the requestId text of a cancel notification.
    const MessageFacts facts = ReadMessageFacts(c.text);
    EXPECT_EQ(facts.is_request, c.is_request);
    EXPECT_EQ(facts.id, c.id);
    EXPECT_EQ(facts.tool, c.tool);
    EXPECT_EQ(facts.progress_token.dump(), c.token);
    EXPECT_EQ(facts.cancels, c.cancels);
  }
}

TEST(RequestWorkTest, ProgressRisesAcrossStepsAndNamesThem) {
  std::vector<VMCPJsonValue> sent;
  RequestWork work(VMCPJsonValue("tok"), [&](const std::string& text) {
    sent.push_back(Parse(text));
    return true;
  }, std::chrono::milliseconds(0));
  work.progress(0, 10, "reading");
  work.progress(10, 10, "reading");
  work.progress(10, 10, "reading");  // nothing new: not sent
  // A new message starts a new step, and progress counts on from the earlier step's end: 10 plus 3
  // gives 13.
  work.progress(0, 4, "computing");
  // A total of 0 is sent as no total at all.
  work.progress(3, 0, "computing");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].dump(),
            R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"reading","progress":0,"progressToken":"tok","total":10}})");
  EXPECT_EQ(sent[1]["params"]["progress"].asNumber(0), 10);
  // The second step counts on from the first; its total is not known.
  EXPECT_EQ(sent[2]["params"]["progress"].asNumber(0), 13);
  EXPECT_FALSE(sent[2]["params"].has("total"));
  EXPECT_EQ(sent[2]["params"]["message"].asString(""), "computing");
}

// Kernels report as often as they like; a client hears at most one
// notification every 100 ms, yet hears the work go on.
TEST(RequestWorkTest, ProgressIsSentAtMostEveryHundredMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // Each send is known to fall between the start of the report that made it
  // and the moment the test hears it, whatever the scheduler does.
  struct Sent {
    Clock::time_point reported, heard;
  };
  std::vector<Sent> sent;
  Clock::time_point reported;
  // No interval is given, so the default throttle of RequestWork::kMinimumInterval applies.
  RequestWork work(VMCPJsonValue("tok"), [&](const std::string&) {
    // The comma expression records the send and then reports it as successful.
    return sent.push_back({reported, Clock::now()}), true;
  });
  const Clock::time_point start = Clock::now();
  // Reports rising progress nonstop for 350 ms; each one is new, so only the throttle keeps sends
  // apart.
  for (double done = 1; Clock::now() - start < std::chrono::milliseconds(350); ++done) {
    reported = Clock::now();
    work.progress(done, 0, "x");
  }
  // Within 350 ms there is room for the first report and then one at about each 100 ms mark.
  ASSERT_GE(sent.size(), 3u) << "a report at the start, then one each 100 ms";
  for (size_t i = 1; i < sent.size(); ++i) {
    // heard[i] minus reported[i-1] spans at least the real gap between the two sends, so this
    // holds whenever the throttle does, however late the test thread runs.
    EXPECT_GE(sent[i].heard - sent[i - 1].reported, RequestWork::kMinimumInterval) << "notification " << i;
  }
}

TEST(RequestWorkTest, WithoutATokenNothingIsSentAndAFailedSendCancels) {
  int sends = 0;
  // A null token means no progress may be sent, and nothing here cancels the work.
  RequestWork silent(VMCPJsonValue(), [&](const std::string&) { return ++sends, true; });
  silent.progress(1, 2, "x");
  EXPECT_EQ(sends, 0);
  EXPECT_FALSE(silent.cancelled());

  // With a token, a send that fails marks the request cancelled; this is how a closed stream stops
  // work.
  RequestWork gone(VMCPJsonValue(1.0), [&](const std::string&) { return false; });
  gone.progress(1, 2, "x");
  EXPECT_TRUE(gone.cancelled());
}

// Without a token, a transport that asks for keep-alives gets "" instead of
// progress, and learns through it that the client went away.
TEST(RequestWorkTest, KeepAlivesStandInForProgressWithoutAToken) {
  std::vector<std::string> sent;
  // The fourth argument asks for keep-alives: each report sends "" when there is no token.
  RequestWork kept(VMCPJsonValue(), [&](const std::string& text) { return sent.push_back(text), true; },
                   std::chrono::milliseconds(0), true);
  kept.progress(1, 2, "x");
  kept.progress(2, 2, "x");
  EXPECT_EQ(sent, (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(kept.cancelled());

  // A failed keep-alive cancels, just as a failed progress send does.
  RequestWork gone(VMCPJsonValue(), [](const std::string&) { return false; }, std::chrono::milliseconds(0), true);
  gone.progress(1, 2, "x");
  EXPECT_TRUE(gone.cancelled());
}

TEST(InFlightRequestsTest, CancelsOnlyTheOneRequestNamed) {
  // InFlightRequests finds a RequestWork by the id text it was registered under; a Registration
  // leaves the table when it goes out of scope.
  InFlightRequests requests;
  RequestWork first(VMCPJsonValue(), {}), second(VMCPJsonValue(), {}), twin(VMCPJsonValue(), {});
  InFlightRequests::Registration a(requests, "1", first);
  {
    InFlightRequests::Registration b(requests, "2", second);
    InFlightRequests::Registration c(requests, "2", twin);
    // Two requests share id "2", so Cancel cannot tell which is meant, returns false and stops
    // neither.
    EXPECT_FALSE(requests.Cancel("2"));  // two clients' requests: neither is stopped
    EXPECT_FALSE(second.cancelled());
    EXPECT_FALSE(twin.cancelled());
  }
  // b and c are gone, so "2" names nothing any more.
  EXPECT_FALSE(requests.Cancel("2"));  // finished
  EXPECT_FALSE(requests.Cancel("3"));
  // Cancel returns true when it found the one request under that id and cancelled it.
  EXPECT_TRUE(requests.Cancel("1"));
  EXPECT_TRUE(first.cancelled());
}

// Reads what the transport writes, line by line. The transport writes at
// least a progress line every few milliseconds while it works, so a wait
// for the next line that lasts seconds means it stopped answering.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::string Next() {
    // Fails the test if no full line arrives within 10 seconds.
    const test::Deadline deadline(10s, "the stdio transport wrote no further line");
    for (;;) {
      const size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      // End of input or a read error gives an empty string; a partial line stays in the buffer.
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

class StdioLongWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_CLOEXEC keeps these pipes out of any process started meanwhile.
    ASSERT_EQ(::pipe2(input_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output_, O_CLOEXEC), 0);
    // The transport serves on its own thread, reading requests from input_ and writing lines to
    // output_, until its input ends.
    serving_ = std::async(std::launch::async, [this] { return ServeStdio(input_[0], output_[1], -1, Answer); });
  }
  void TearDown() override {
    ::close(input_[1]);
    EXPECT_EQ(test::Get(serving_, 10s, "the stdio transport did not end at the end of its input"),
              StdioEnd::EndOfInput);
    // input_[1] is already closed above.
    for (int fd : {input_[0], output_[0], output_[1]}) ::close(fd);
  }
  void Send(const std::string& line) {
    const std::string framed = line + "\n";
    ASSERT_EQ(::write(input_[1], framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }

  LongWorkTool tool_;
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::future<StdioEnd> serving_;
  // Built when output_ still held -1, before SetUp made the pipes.
  LineReader lines_{output_[0]};
};

TEST_F(StdioLongWorkTest, ProgressLinesComeBeforeTheReply) {
  // Points the reader at the real read end that SetUp created.
  lines_ = LineReader(output_[0]);
  Send(LongWorkRequest("1", ",\"_meta\":{\"progressToken\":\"t1\"}"));
  // The work loops until it is released, so the first line must be progress, not the reply.
  const VMCPJsonValue first = Parse(lines_.Next());
  EXPECT_EQ(first["method"].asString(""), "notifications/progress");
  EXPECT_EQ(first["params"]["progressToken"].asString(""), "t1");
  EXPECT_EQ(first["params"]["message"].asString(""), "working");
  tool_.Release();
  VMCPJsonValue line;
  double last = -1;
  test::FinishesWithin(10s, "the released work's progress never gave way to its reply", [&] {
    // Progress lines go on until the first line without a method, which is the reply; each
    // progress value must be strictly higher than the last.
    while ((line = Parse(lines_.Next())).has("method")) {
      EXPECT_GT(line["params"]["progress"].asNumber(0), last);
      last = line["params"]["progress"].asNumber(0);
    }
  });
  EXPECT_EQ(line["id"].asNumber(0), 1);
  EXPECT_NE(line.dump().find("released"), std::string::npos) << line.dump();
}

TEST_F(StdioLongWorkTest, CancelledRequestGetsNoReplyAndTheNextIsAnswered) {
  lines_ = LineReader(output_[0]);
  // Here the progress token is a number, not a string.
  Send(LongWorkRequest("5", ",\"_meta\":{\"progressToken\":5}"));
  ASSERT_EQ(Parse(lines_.Next())["method"].asString(""), "notifications/progress");  // it runs
  Send(CancelNotification("5"));
  // The ping follows the cancel. The first line without a method must be the ping's reply, so the
  // cancelled request never answered.
  Send("{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"ping\"}");
  VMCPJsonValue line;
  test::FinishesWithin(10s, "the cancelled work's progress went on", [&] {
    while ((line = Parse(lines_.Next())).has("method"))
      EXPECT_EQ(line["method"].asString(""), "notifications/progress");
  });
  EXPECT_EQ(line.dump(), R"({"id":6,"jsonrpc":"2.0","result":{}})");
}

// Posts a tracked long_work request; on_event as above.
httplib::Result PostStreamed(const HttpTestServer& server, const std::string& id,
                             const std::function<bool(const std::string&)>& on_event) {
  // Posts a long_work request with progress token "h" and no extra headers. on_event gets each
  // event's data, and returning false closes the stream.
  return PostEvents(server, {}, LongWorkRequest(id, ",\"_meta\":{\"progressToken\":\"h\"}"), on_event);
}

// A long_work request of the modern era, with its headers; token "" for none.
std::string ModernLongWorkRequest(const std::string& token) {
  // The request carries its protocol version and client capabilities in _meta, and a progress
  // token only when one is given; its id is 3.
  return LongWorkRequest("3", R"(,"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
                              R"("io.modelcontextprotocol/clientCapabilities":{})" +
                                  (token.empty() ? "" : R"(,"progressToken":")" + token + "\"") + "}");
}
// The headers repeat the body's version, method and tool name.
const httplib::Headers kModernHeaders = {
    {"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "tools/call"}, {"Mcp-Name", "long_work"}};

TEST(HttpLongWorkTest, StreamsProgressThenTheReply) {
  LongWorkTool tool;
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  std::vector<VMCPJsonValue> events;
  const httplib::Result result = PostStreamed(server, "1", [&](const std::string& data) {
    events.push_back(Parse(data));
    // Released at the first event, so at least one progress event comes before the reply.
    tool.Release();  // once the work was heard of
    return true;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/event-stream");
  ASSERT_GE(events.size(), 2u);
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["method"].asString(""), "notifications/progress");
    EXPECT_EQ(events[i]["params"]["progressToken"].asString(""), "h");
  }
  EXPECT_EQ(events.back()["id"].asNumber(0), 1);
  EXPECT_NE(events.back().dump().find("released"), std::string::npos) << events.back().dump();

  // A read-only call with a token stays plain JSON: it starts no long work.
  const auto plain = server.Client()->Post(
      "/mcp", {{"Accept", "application/json, text/event-stream"}},
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mcp_stats","arguments":{},"_meta":{"progressToken":"q"}}})",
      "application/json");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Type"), "application/json");
}

TEST(HttpLongWorkTest, CancelNotificationEndsTheStreamWithoutAReply) {
  LongWorkTool tool;
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  std::vector<std::string> events;
  std::optional<httplib::Result> result;
  test::FinishesWithin(10s, "the cancelled request's event stream stayed open", [&] {
    result.emplace(PostStreamed(server, "\"c1\"", [&](const std::string& data) {
      if (events.empty()) {
        // The cancel is posted from inside the first event, while the stream is still open, and is
        // taken with 202.
        const auto cancel = server.Client()->Post("/mcp", CancelNotification("\"c1\""), "application/json");
        EXPECT_TRUE(cancel && cancel->status == 202);
      }
      events.push_back(data);
      return true;
    }));
  });
  ASSERT_TRUE(*result);
  ASSERT_FALSE(events.empty());
  // Only progress came through: the stream ended within 10 seconds with no reply for the cancelled
  // request.
  for (const std::string& event : events) EXPECT_NE(event.find("notifications/progress"), std::string::npos) << event;
  const auto ping = server.Client()->Post("/mcp", R"({"jsonrpc":"2.0","id":9,"method":"ping"})", "application/json");
  ASSERT_TRUE(ping);
  // The server still answers normally after the cancel.
  EXPECT_EQ(ping->body, R"({"id":9,"jsonrpc":"2.0","result":{}})");
}

TEST(HttpLongWorkTest, ClosingTheStreamCancelsTheWork) {
  LongWorkTool tool;
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  // Returning false at the first event closes the stream. The next progress send then fails, which
  // marks the request cancelled, and Work sees stopped().
  PostStreamed(server, "1", [](const std::string&) { return false; });
  // The work stops at its next check after a notification fails to go out.
  std::future<void> stopped = tool.Stopped();
  test::Get(stopped, 10s, "the work went on after its event stream closed");
}

TEST(HttpLongWorkTest, ModernEraStreamsProgressThenTheReply) {
  LongWorkTool tool;
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  std::vector<VMCPJsonValue> events;
  const httplib::Result result = PostEvents(server, kModernHeaders, ModernLongWorkRequest("m"),
                                            [&](const std::string& data) {
                                              // Empty events carry no JSON, so they are skipped
                                              // rather than parsed.
                                              if (data.empty()) return true;
                                              events.push_back(Parse(data));
                                              tool.Release();
                                              return true;
                                            });
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/event-stream");
  // Asks proxies in between not to buffer the stream, so events reach the client as they are sent.
  EXPECT_EQ(result->get_header_value("X-Accel-Buffering"), "no");
  ASSERT_GE(events.size(), 2u);
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["method"].asString(""), "notifications/progress");
    EXPECT_EQ(events[i]["params"]["progressToken"].asString(""), "m");
  }
  EXPECT_EQ(events.back()["id"].asNumber(0), 3);
  EXPECT_EQ(events.back()["result"]["resultType"].asString(""), "complete") << events.back().dump();
  EXPECT_NE(events.back().dump().find("released"), std::string::npos) << events.back().dump();

  // Refused before any work, a request keeps its plain JSON status.
  httplib::Headers mismatched = kModernHeaders;
  // Headers is a multimap, so the old Mcp-Name is erased before a name that disagrees with the
  // body is added.
  mismatched.erase("Mcp-Name");
  mismatched.emplace("Mcp-Name", "other_tool");
  const httplib::Result refused = PostEvents(server, mismatched, ModernLongWorkRequest("m"),
                                             [](const std::string&) { return true; });
  ASSERT_TRUE(refused);
  // The mismatch is found before any work starts, so the refusal keeps a plain 400 status.
  EXPECT_EQ(refused->status, 400);
}

// In the modern era closing the stream is the cancel, with or without a
// progress token; notifications/cancelled is not part of its HTTP.
TEST(HttpLongWorkTest, ModernEraClosingTheStreamCancelsTheWork) {
  for (const char* token : {"m", ""}) {
    SCOPED_TRACE(*token ? "with a token" : "without a token");
    LongWorkTool tool;
    HttpTestServer server;
    ASSERT_TRUE(server.bound());
    // Without a token, keep-alives still go out, so the closed stream is noticed either way.
    PostEvents(server, kModernHeaders, ModernLongWorkRequest(token), [](const std::string&) { return false; });
    std::future<void> stopped = tool.Stopped();
    test::Get(stopped, 10s, "the work went on after its event stream closed");
  }
}

// In the 2026-07-28 era only closing the stream cancels: a cancel
// notification is taken (202) and stops nothing.
TEST(HttpLongWorkTest, ModernEraCancelNotificationStopsNothing) {
  LongWorkTool tool;
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  const std::string cancel =
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3,"reason":"test",)"
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
      R"("io.modelcontextprotocol/clientCapabilities":{}}}})";
  httplib::Headers cancel_headers = {{"MCP-Protocol-Version", "2026-07-28"}, {"Mcp-Method", "notifications/cancelled"}};
  std::vector<VMCPJsonValue> events;
  std::optional<httplib::Result> result;
  test::FinishesWithin(10s, "the modern request's stream never ended", [&] {
    result.emplace(PostEvents(server, kModernHeaders, ModernLongWorkRequest("m"), [&](const std::string& data) {
      if (data.empty()) return true;
      if (events.empty()) {
        const auto taken = server.Client()->Post("/mcp", cancel_headers, cancel, "application/json");
        EXPECT_TRUE(taken && taken->status == 202) << (taken ? taken->body : "no answer");
        tool.Release();  // only after the cancel was taken: work it had stopped could not answer
      }
      events.push_back(Parse(data));
      return true;
    }));
  });
  ASSERT_TRUE(*result);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back()["result"]["resultType"].asString(""), "complete") << events.back().dump();
  EXPECT_NE(events.back().dump().find("released"), std::string::npos) << events.back().dump();
}

// A client that does not accept an event stream gets plain JSON, token or not.
TEST(HttpLongWorkTest, ModernEraWithoutAnEventStreamAcceptTheReplyIsPlainJson) {
  LongWorkTool tool;
  // Released in advance, so the call answers at once.
  tool.Release();
  HttpTestServer server;
  ASSERT_TRUE(server.bound());
  httplib::Headers headers = kModernHeaders;
  headers.emplace("Accept", "application/json");
  const httplib::Result result = server.Client()->Post("/mcp", headers, ModernLongWorkRequest("m"), "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  const VMCPJsonValue reply = Parse(result->body);
  EXPECT_EQ(reply["result"]["resultType"].asString(""), "complete") << result->body;
  EXPECT_NE(result->body.find("released"), std::string::npos) << result->body;
  // A plain JSON reply carries only the result, with no progress before it.
  EXPECT_EQ(result->body.find("notifications/progress"), std::string::npos) << result->body;
}

TEST(AnswerMessageLongWorkTest, ReadOnlyMessagesNeitherWaitForNorRunTheSceneUpdate) {
  // Another thread's update step holds the scene for as long as this test likes.
  std::promise<void> holding;
  std::promise<void> done;
  // Holds the scene mutex, as an update step would, until done is set.
  std::thread updater([&] {
    std::lock_guard<std::recursive_mutex> lock(Qorn::SceneMutex());
    holding.set_value();
    done.get_future().wait();
  });
  std::future<void> held = holding.get_future();
  // Waits until the lock is really held, so every message below meets a held scene.
  test::Get(held, 10s, "the other thread never took the scene lock");
  const char* kReadOnly[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})",
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"mcp_stats","arguments":{}}})",
  };
  for (const char* message : kReadOnly) {
    SCOPED_TRACE(message);
    std::string reply;
    // A message that took the scene lock would block until done is set, so 10 seconds is enough to
    // catch it.
    test::FinishesWithin(10s, std::string("a read-only message waited for the scene lock: ") + message,
                         [&] { reply = Answer(message); });
    EXPECT_EQ(reply.find("\"error\""), std::string::npos) << reply;
  }
  // Lets the updater release the lock and end before the promises it uses go out of scope.
  done.set_value();
  updater.join();
}

}  // namespace
}  // namespace tesk::server
