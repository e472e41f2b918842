/*
 * Drives ServeStdio end to end. Each case feeds bytes through a memory file or a kernel pipe, and
 * the transport answers them with the library's AnswerMessage. The case then compares the bytes
 * written and the StdioEnd returned. Memory files give a fixed input that reaches end of file.
 * Pipes let a case keep the input open, deliver one message in pieces, or close the reading side
 * of the output. Each serve runs under a ten-second deadline, so a transport that never returns
 * fails the test instead of hanging it.
 */
#include "server/stdio_transport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "server/message_handler.h"
#include "tesk/values/value_pool.h"
#include "tests/support/deadline.h"

namespace tesk::server {
namespace {

// The transport talks to the real endpoint through in-memory files and kernel
// pipes, as it talks to a client through stdin and stdout.

std::string AnswerInGlobalContext(const std::string& text) {
  // Passes a default-constructed, empty pool pointer, so each answer is made without a value pool
  // of its own.
  return AnswerMessage(text, Tessel::StrongPtr<Qorn::ValuePool>());
}

// Every case below ends by itself; a transport that misses its end would serve for good.
StdioEnd ServeUntilItsEnd(int input_fd, int output_fd, int stop_fd) {
  // Starts at a value no normal case expects, so a result that is never assigned cannot pass as
  // EndOfInput.
  StdioEnd end = StdioEnd::InputError;
  test::FinishesWithin(std::chrono::seconds(10), "the stdio transport never ended",
                       [&] { end = ServeStdio(input_fd, output_fd, stop_fd, AnswerInGlobalContext); });
  return end;
}

int MemoryFileWith(const std::string& bytes) {
  // MFD_CLOEXEC keeps the descriptor out of any program the test process executes.
  const int fd = ::memfd_create("stdio_transport_test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  // The write leaves the file offset at the end; the lseek after it rewinds to byte 0, or the
  // transport would read end of file at once.
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string ContentOf(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  // pread reads at an explicit offset and leaves the descriptor's own offset alone. The
  // transport's writes moved that offset to the end, yet the text is still read from byte 0. The
  // loop stops on 0 (end) or -1 (error).
  for (off_t at = 0; (n = ::pread(fd, chunk, sizeof chunk, at)) > 0; at += n) {
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

// Serves input to its end and returns what the transport wrote.
std::string Serve(const std::string& input, StdioEnd& end) {
  const int input_fd = MemoryFileWith(input);
  const int output_fd = MemoryFileWith("");
  // Passes -1 as the stop descriptor, so these cases can end only through their input or output.
  end = ServeUntilItsEnd(input_fd, output_fd, -1);
  std::string output = ContentOf(output_fd);
  ::close(input_fd);
  ::close(output_fd);
  return output;
}

TEST(StdioTransportTest, AnswersEachLineWithOneLine) {
  // The reply each ping must get: its id echoed, jsonrpc added and an empty result, in exactly
  // this key order and with one newline.
  const std::string kPong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  struct {
    const char* name;
    std::string input;
    std::string output;
  } kCases[] = {
      {"one request", "{\"id\":1,\"method\":\"ping\"}\n", kPong},
      {"requests in order", "{\"id\":1,\"method\":\"ping\"}\n{\"id\":\"b\",\"method\":\"ping\"}\n",
       kPong + "{\"id\":\"b\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"a notification gets no line",
       "{\"method\":\"notifications/initialized\"}\n{\"id\":1,\"method\":\"ping\"}\n", kPong},
      {"blank lines are not messages", "\n   \n\r\n{\"id\":1,\"method\":\"ping\"}\n\n", kPong},
      {"CRLF line ends", "{\"id\":1,\"method\":\"ping\"}\r\n", kPong},
      {"last line without newline", "{\"id\":1,\"method\":\"ping\"}", kPong},
      {"a batch is one line", "[{\"id\":1,\"method\":\"ping\"},{\"method\":\"notifications/x\"}]\n",
       "[" + kPong.substr(0, kPong.size() - 1) + "]\n"},
      {"an escaped newline stays inside its message",
       "{\"id\":\"a\\nb\",\"method\":\"ping\"}\n",
       "{\"id\":\"a\\nb\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
      {"nothing at all", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StdioEnd end = StdioEnd::InputError;
    // For the batch case the expected text is the pong without its newline, wrapped in brackets.
    // The notification element adds nothing, and the array ends with a single newline.
    EXPECT_EQ(Serve(c.input, end), c.output);
    EXPECT_EQ(end, StdioEnd::EndOfInput);
  }
}

TEST(StdioTransportTest, BadJsonGetsTheParseErrorAndServingGoesOn) {
  StdioEnd end = StdioEnd::InputError;
  // The first line is unfinished JSON that ends at its newline. The transport must cut there,
  // answer that line alone and still reach the ping.
  const std::string output = Serve("{\"id\":1,\n{\"id\":2,\"method\":\"ping\"}\n", end);
  const size_t first_line_end = output.find('\n');
  ASSERT_NE(first_line_end, std::string::npos) << output;
  // rfind from position 0 matches only at the start, so this checks a prefix and leaves the error
  // text free; -32700 is JSON-RPC's parse error code.
  EXPECT_EQ(output.rfind("{\"error\":{\"code\":-32700,\"message\":\"parse error: ", 0), 0u) << output;
  // Everything after the first newline must be exactly the ping's reply, so the parse error took
  // exactly one line.
  EXPECT_EQ(output.substr(first_line_end + 1), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(end, StdioEnd::EndOfInput);
}

TEST(StdioTransportTest, MessageArrivingInPiecesIsOneMessage) {
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  // 300000 spaces make one message much longer than one read returns, so the transport must join
  // the pieces before parsing.
  const std::string message = "{\"id\":8," + std::string(300000, ' ') + "\"method\":\"ping\"}\n";
  // More than a pipe holds: it is written while the transport reads.
  std::thread writer([&] {
    size_t written = 0;
    while (written < message.size()) {
      const ssize_t n = ::write(input[1], message.data() + written, message.size() - written);
      // A failed write ends the loop early, and the pipe is still closed, so the transport sees
      // end of input either way.
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    ::close(input[1]);
  });
  const int output_fd = MemoryFileWith("");
  EXPECT_EQ(ServeUntilItsEnd(input[0], output_fd, -1), StdioEnd::EndOfInput);
  // Joined only after serving returns, because the writer can block on a full pipe until the
  // transport reads.
  test::Join(writer, std::chrono::seconds(10), "the writer of the long message never finished");
  EXPECT_EQ(ContentOf(output_fd), "{\"id\":8,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  ::close(input[0]);
  ::close(output_fd);
}

TEST(StdioTransportTest, StopsWithoutReadingMoreWhenTheStopFdIsReadable) {
  int input[2];
  int stop[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  // The stop byte is in place before serving starts, so the stop descriptor is readable from the
  // first moment.
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  const std::string ping = "{\"id\":1,\"method\":\"ping\"}\n";
  ASSERT_EQ(::write(input[1], ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
  const int output_fd = MemoryFileWith("");
  // The input stays open, so only the stop request can end this call.
  EXPECT_EQ(ServeUntilItsEnd(input[0], output_fd, stop[0]), StdioEnd::Stopped);
  EXPECT_EQ(ContentOf(output_fd), "");
  for (int fd : {input[0], input[1], stop[0], stop[1], output_fd}) ::close(fd);
}

TEST(StdioTransportTest, EndsWhenNobodyReadsTheReplies) {
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ::close(output[0]);
  // As the server does: a write to a closed pipe fails instead of killing.
  struct sigaction ignore = {};
  struct sigaction previous = {};
  // previous keeps the earlier SIGPIPE disposition so it can be restored right after the serve.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  // The first reply's write already fails with the read end closed; the case checks only the end
  // the transport reports.
  const int input_fd = MemoryFileWith("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"ping\"}\n");
  const StdioEnd end = ServeUntilItsEnd(input_fd, output[1], -1);
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(end, StdioEnd::OutputClosed);
  ::close(input_fd);
  ::close(output[1]);
}

}  // namespace
}  // namespace tesk::server
