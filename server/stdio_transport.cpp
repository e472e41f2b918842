#include "server/stdio_transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "server/protocol_era.h"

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

bool StopRequested(int stop_fd) {
  if (stop_fd < 0) return false;
  pollfd stop{stop_fd, POLLIN, 0};
  return ::poll(&stop, 1, 0) > 0;
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Answers one line; false when the reply could not be written.
bool AnswerLine(std::string line, int output_fd, const MessageHandler& handle) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (IsBlank(line)) return true;
  std::string reply = AnswerStdioMessage(line, handle);
  if (reply.empty()) return true;
  reply += '\n';
  return WriteAll(output_fd, reply);
}

}  // namespace

StdioEnd ServeStdio(int input_fd, int output_fd, int stop_fd, const MessageHandler& handle) {
  std::string pending;
  char chunk[64 * 1024];
  for (;;) {
    // Every complete line already read is answered before reading more.
    size_t line_start = 0;
    for (size_t newline; (newline = pending.find('\n', line_start)) != std::string::npos;
         line_start = newline + 1) {
      if (StopRequested(stop_fd)) return StdioEnd::Stopped;
      if (!AnswerLine(pending.substr(line_start, newline - line_start), output_fd, handle)) {
        return StdioEnd::OutputClosed;
      }
    }
    pending.erase(0, line_start);

    pollfd watched[2] = {{input_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(watched, stop_fd < 0 ? 1 : 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return StdioEnd::InputError;
    }
    if (stop_fd >= 0 && (watched[1].revents & POLLIN)) return StdioEnd::Stopped;

    const ssize_t n = ::read(input_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return StdioEnd::InputError;
    }
    if (n == 0) {
      if (!AnswerLine(pending, output_fd, handle)) return StdioEnd::OutputClosed;
      return StdioEnd::EndOfInput;
    }
    pending.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace tesk::server
