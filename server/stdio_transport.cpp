#include "server/stdio_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/in_flight_requests.h"
#include "server/protocol_era.h"
#include "server/request_work.h"

namespace tesk::server {
namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Replies and the progress of running work share the output, one line each.
class LineOutput {
 public:
  explicit LineOutput(int fd) : fd_(fd) {}
  bool Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !WriteAll(fd_, line + '\n')) closed_ = true;
    return !closed_;
  }

 private:
  const int fd_;
  std::mutex mutex_;
  bool closed_ = false;
};

// A line read, with what its reader already learnt of it.
struct InboxLine {
  std::string line;
  MessageFacts facts;
};

// The reader thread reads ahead while a message is served, so that
// notifications/cancelled reach the work under way; everything it reads is
// queued here for the serving thread, in order.
class Inbox {
 public:
  void Push(InboxLine line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
    ready_.notify_one();
  }
  void End(StdioEnd end) {
    std::lock_guard<std::mutex> lock(mutex_);
    end_ = end;
    ready_.notify_one();
  }
  // The next line, or the reason to stop: a stop signal comes before the
  // lines still queued, the end of input after them.
  std::optional<InboxLine> Next(StdioEnd& end) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !lines_.empty() || end_; });
    if (end_ == StdioEnd::Stopped || lines_.empty()) {
      end = *end_;
      return std::nullopt;
    }
    InboxLine line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<InboxLine> lines_;
  std::optional<StdioEnd> end_;
};

void QueueLine(std::string line, Inbox& inbox, InFlightRequests& in_flight) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (IsBlank(line)) return;
  MessageFacts facts = ReadMessageFacts(line);
  if (!facts.cancels.empty()) in_flight.Cancel(facts.cancels);
  inbox.Push({std::move(line), std::move(facts)});
}

void ReadLines(int input_fd, int stop_fd, int wake_fd, Inbox& inbox, InFlightRequests& in_flight) {
  std::string pending;
  char chunk[64 * 1024];
  for (;;) {
    pollfd watched[3] = {{input_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(watched, stop_fd < 0 ? 2 : 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return inbox.End(StdioEnd::InputError);
    }
    if (watched[1].revents & POLLIN) return;  // the serving thread is done
    if (stop_fd >= 0 && (watched[2].revents & POLLIN)) {
      in_flight.CancelAll();
      return inbox.End(StdioEnd::Stopped);
    }
    const ssize_t n = ::read(input_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return inbox.End(StdioEnd::InputError);
    }
    if (n == 0) {
      QueueLine(std::move(pending), inbox, in_flight);
      return inbox.End(StdioEnd::EndOfInput);
    }
    pending.append(chunk, static_cast<size_t>(n));
    size_t line_start = 0;
    for (size_t newline; (newline = pending.find('\n', line_start)) != std::string::npos;
         line_start = newline + 1) {
      QueueLine(pending.substr(line_start, newline - line_start), inbox, in_flight);
    }
    pending.erase(0, line_start);
  }
}

// Answers one line; false when the output is gone. A request cancelled while
// it ran gets no reply, as MCP asks; its progress lines came before.
bool AnswerLine(const InboxLine& read, LineOutput& output, InFlightRequests& in_flight,
                const MessageHandler& handle) {
  const MessageFacts& facts = read.facts;
  RequestWork work(facts.progress_token, [&output](const std::string& notification) {
    return output.Write(notification);
  });
  std::string reply;
  {
    std::optional<InFlightRequests::Registration> registration;
    if (facts.is_request) registration.emplace(in_flight, facts.id, work);
    Qorn::WorkScope scope(&work);
    reply = AnswerStdioMessage(read.line, handle);
  }
  if (reply.empty() || (facts.is_request && work.cancelled())) return true;
  return output.Write(reply);
}

}  // namespace

StdioEnd ServeStdio(int input_fd, int output_fd, int stop_fd, const MessageHandler& handle) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return StdioEnd::InputError;
  Inbox inbox;
  InFlightRequests in_flight;
  LineOutput output(output_fd);
  std::thread reader(ReadLines, input_fd, stop_fd, wake[0], std::ref(inbox), std::ref(in_flight));
  StdioEnd end = StdioEnd::EndOfInput;
  while (std::optional<InboxLine> line = inbox.Next(end)) {
    if (!AnswerLine(*line, output, in_flight, handle)) {
      end = StdioEnd::OutputClosed;
      break;
    }
  }
  (void)!::write(wake[1], "x", 1);
  reader.join();
  ::close(wake[0]);
  ::close(wake[1]);
  return end;
}

}  // namespace tesk::server
