/*
 * Replaces a file in one step by writing into a temporary file beside it and then renaming that
 * file over the target. The temporary file is only created on the first write or commit. A commit
 * syncs the data, sets the mode, closes, renames and syncs the directory, in that order. Any
 * failure closes and removes the temporary file and stores a message that every later call
 * repeats. A destructor that runs before a commit removes the temporary file.
 */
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

// Tests use this hook to stop or observe the steps; a hook that is left empty costs only a check.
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
    // A write that a signal interrupted is retried. A short write moves on past the bytes that
    // were written.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Makes the rename itself durable; a failure here is not worth failing the save.
void SyncDirectory(const std::filesystem::path& directory) {
  // A bare file name has an empty parent path, which means the current directory.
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
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the bits that give the
  // file's type.
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  // A creation mask of 022 gives 0644.
  return 0666 & ~CreationMask();
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  ::unlink(temporary_.c_str());
}

bool AtomicFile::create(std::string& error) {
  // A path that ends in a slash has an empty file name.
  if (std::filesystem::path(path_).filename().empty()) {
    error = "'" + path_ + "' names a directory, not a file";
    return false;
  }
  // The temporary file lies in the target's directory, so the rename stays on one filesystem,
  // where it is atomic.
  std::string pattern = path_ + ".tmp-XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  descriptor_ = ::mkstemp(temporary.data());
  if (descriptor_ < 0) {
    error = "cannot write beside '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  temporary_ = temporary.data();
  Reached(AtomicWriteStep::kCreated);
  return true;
}

// The errno value comes in from the caller because close and unlink could overwrite it.
bool AtomicFile::fail(int savedErrno, std::string& error) {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  ::unlink(temporary_.c_str());
  failure_ = "cannot write '" + path_ + "': " + std::strerror(savedErrno);
  error = failure_;
  return false;
}

bool AtomicFile::write(std::string_view bytes, std::string& error) {
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  // A commit without any write still creates the file, so the result is an empty target.
  if (descriptor_ < 0 && !create(error)) return false;
  if (!WriteAll(descriptor_, bytes)) return fail(errno, error);
  return true;
}

bool AtomicFile::commit(std::string& error) {
  if (!failure_.empty()) {
    error = failure_;
    return false;
  }
  if (descriptor_ < 0 && !create(error)) return false;
  Reached(AtomicWriteStep::kWritten);
  if (::fsync(descriptor_) != 0) return fail(errno, error);
  Reached(AtomicWriteStep::kSynced);
  ::fchmod(descriptor_, ModeFor(path_));
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(errno, error);
  Reached(AtomicWriteStep::kRenamed);
  SyncDirectory(std::filesystem::path(path_).parent_path());
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
  AtomicFile file(path);
  // The commit runs only if the write succeeded. Otherwise the destructor removes the temporary
  // file.
  return file.write(bytes, error) && file.commit(error);
}

void SetAtomicWriteHookForTesting(std::function<void(AtomicWriteStep)> hook) { WriteHook() = std::move(hook); }

}  // namespace Qorn::io
