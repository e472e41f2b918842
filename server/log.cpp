/*
 * Keeps a process-wide level in an atomic and writes each message at or below it as one line on
 * stderr. A mutex makes each line's write whole, so threads never interleave. ParseLogLevel sets a
 * level from its lowercase name.
 */
#include "server/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace tesk::server {
namespace {

std::atomic<LogLevel> g_level{LogLevel::Info};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
  }
  return "?";
}

std::mutex g_write_mutex;

void WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried; any other failure, or a write of zero bytes, drops the rest
    // of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace

bool ParseLogLevel(const std::string& text, LogLevel& level) {
  // Names must match exactly, so "Info" is rejected.
  for (LogLevel candidate : {LogLevel::Error, LogLevel::Warning, LogLevel::Info, LogLevel::Debug}) {
    if (text == LevelName(candidate)) {
      level = candidate;
      return true;
    }
  }
  return false;
}

void SetLogLevel(LogLevel level) { g_level = level; }

void Log(LogLevel level, const std::string& message) {
  // The enum runs Error < Warning < Info < Debug, so at level Info a Debug message is dropped and
  // a Warning is written.
  if (level > g_level.load()) return;
  const std::string line = std::string("tesk-mcp [") + LevelName(level) + "] " + message + "\n";
  const std::lock_guard<std::mutex> lock(g_write_mutex);
  WriteAll(STDERR_FILENO, line);
}

}  // namespace tesk::server
