#include "tesk/io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace Qorn::io {
namespace {

std::function<void(AtomicWriteStep)>& WriteHook() {
  static std::function<void(AtomicWriteStep)> hook;
  return hook;
}

void Reached(AtomicWriteStep step) {
  if (WriteHook()) WriteHook()(step);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Makes the rename itself durable; a failure here is not worth failing the save.
void SyncDirectory(const std::filesystem::path& directory) {
  int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CreationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// mkstemp makes a private file; the saved file keeps the target's permissions,
// or gets those of a newly created file.
mode_t ModeFor(const std::string& path) {
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  return 0666 & ~CreationMask();
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  const std::filesystem::path target(path);
  if (target.filename().empty()) {
    error = "'" + path + "' names a directory, not a file";
    return false;
  }
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write beside '" + path + "': " + std::strerror(errno);
    return false;
  }
  Reached(AtomicWriteStep::kCreated);
  bool ok = WriteAll(fd, bytes);
  if (ok) Reached(AtomicWriteStep::kWritten);
  ok = ok && ::fsync(fd) == 0;
  int savedErrno = errno;
  if (ok) Reached(AtomicWriteStep::kSynced);
  ::fchmod(fd, ModeFor(path));
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temporary.data(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    ::unlink(temporary.data());
    error = "cannot write '" + path + "': " + std::strerror(savedErrno);
    return false;
  }
  Reached(AtomicWriteStep::kRenamed);
  SyncDirectory(target.parent_path());
  return true;
}

void SetAtomicWriteHookForTesting(std::function<void(AtomicWriteStep)> hook) { WriteHook() = std::move(hook); }

}  // namespace Qorn::io
