#include "server/journal/scene_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tesk::server {
namespace {

namespace fs = std::filesystem;

constexpr char kLockFile[] = "/lock";
// A folder removed under a starting server's feet makes it start over; only a
// pathological stream of removals could make it give up.
constexpr int kAttempts = 100;

// Whether fd is the file that path names now; a lock taken on a file that
// was since unlinked guards nothing.
bool IsFileAt(int fd, const std::string& path) {
  struct stat opened = {}, named = {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::string PidIn(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

}  // namespace

SceneLock::~SceneLock() { Release(); }

SceneLock::SceneLock(SceneLock&& other) noexcept
    : directory_(std::move(other.directory_)), fd_(std::exchange(other.fd_, -1)) {}

SceneLock& SceneLock::operator=(SceneLock&& other) noexcept {
  if (this != &other) {
    Release();
    directory_ = std::move(other.directory_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void SceneLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

SceneLock::Outcome SceneLock::Take(const std::string& directory, std::string& detail) {
  Release();
  directory_ = directory;
  const std::string path = directory + kLockFile;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::error_code made;
    fs::create_directories(directory, made);
    if (made) {
      detail = "cannot create the journal folder '" + directory + "': " + made.message();
      return Outcome::Failed;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) continue;  // the folder was removed in between
    if (fd < 0) {
      detail = "cannot open '" + path + "': " + std::strerror(errno);
      return Outcome::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int lock_errno = errno;
      const bool current = IsFileAt(fd, path);
      detail = PidIn(fd);
      ::close(fd);
      if (lock_errno == EWOULDBLOCK && current) return Outcome::Held;
      if (lock_errno == EWOULDBLOCK) continue;  // its holder is removing it
      detail = "cannot lock '" + path + "': " + std::strerror(lock_errno);
      return Outcome::Failed;
    }
    if (!IsFileAt(fd, path)) {
      ::close(fd);
      continue;
    }
    // The pid only serves what others say of the holder; the lock holds without it.
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    return Outcome::Taken;
  }
  detail = "cannot lock '" + path + "': it was removed and made again " + std::to_string(kAttempts) +
           " times while this server tried";
  return Outcome::Failed;
}

bool SceneLock::RemoveFolder() {
  if (!held()) return false;
  std::error_code error;
  bool removed = true;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory_, error)) {
    if (entry.path().filename() == "lock") continue;
    std::error_code entry_error;
    fs::remove_all(entry.path(), entry_error);
    removed = removed && !entry_error;
  }
  // The lock goes last and is let go of only once unlinked: whoever opened it
  // meanwhile finds, after locking, that it is no longer the file at the path.
  if (removed) {
    removed = ::unlink((directory_ + kLockFile).c_str()) == 0;
    // A server that made the folder's lock anew in between keeps the folder.
    if (removed) ::rmdir(directory_.c_str());
  }
  Release();
  return removed && !error;
}

}  // namespace tesk::server
