/*
 * Turns SIGTERM and SIGINT into bytes on a self-pipe: the handler writes one byte to the write end
 * kept in g_stop_write_fd, and the caller polls the read end it returns.
 */
#include "server/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tesk::server {
namespace {

int g_stop_write_fd = -1;

void OnStopSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe already says "stop".
  [[maybe_unused]] const ssize_t n = ::write(g_stop_write_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

int InstallStopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  // Non-blocking, so the handler never waits on a full pipe.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_stop_write_fd = fds[1];
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return fds[0];
}

}  // namespace tesk::server
