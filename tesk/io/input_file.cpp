/*
 * Reads byte ranges either from an open file by pread or from a block of memory, in 16 MiB pieces
 * that each check for cancellation and report progress. InputFile owns its descriptor from open
 * until it is destroyed. ByteSource puts an InputFile or a string view behind the same readAt and
 * view, so a reader need not know which it has. It keeps only a pointer to the InputFile, which
 * must outlive it.
 */
#include "tesk/io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tesk/core/work_monitor.h"
#include "tesk/io/data_formats.h"

namespace Qorn::io {
namespace {

// Bytes are read and copied in pieces, so a slow disk or a big volume shows
// progress and can be stopped; big enough that the copy itself is all a
// piece costs.
constexpr std::size_t kPiece = std::size_t{16} << 20;

}  // namespace

InputFile::~InputFile() {
  // A failed open leaves the descriptor negative; one that fstat rejected is still open and is
  // closed here.
  if (descriptor_ >= 0) close(descriptor_);
}

bool InputFile::open(const std::string& path, std::string& error) {
  if (path.find('\0') != std::string::npos) {
    // The system would cut the path at the NUL and read another file.
    error = "cannot read '" + PrintablePath(path) + "': the path holds a NUL byte, which no file name can hold";
    return false;
  }
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(descriptor_, &status) != 0 || S_ISDIR(status.st_mode)) {
    // status starts zeroed, so a failed fstat is not taken for a directory.
    error = S_ISDIR(status.st_mode) ? "cannot read '" + path + "': it is a directory" : "cannot read '" + path + "'";
    return false;
  }
  // The size is taken once, at open; a file that later shrinks makes readAt report an early end.
  size_ = static_cast<std::uint64_t>(status.st_size);
  path_ = path;
  return true;
}

bool InputFile::readAt(std::uint64_t offset, std::span<std::byte> into, std::string& error) {
  WorkTracker tracker(into.size(), "reading the file");
  std::size_t done = 0;
  while (done < into.size()) {
    tracker.check();
    const std::size_t piece = std::min(kPiece, into.size() - done);
    // pread reads at an offset without moving a shared file position and may return fewer bytes
    // than asked; the loop carries on from where it stopped.
    const ssize_t got = pread(descriptor_, into.data() + done, piece, static_cast<off_t>(offset + done));
    // A read interrupted by a signal is retried, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got == 0 ? "cannot read '" + path_ + "': it ended early" : "cannot read '" + path_ + "': " + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(got);
    tracker.advance(static_cast<std::uint64_t>(got));
  }
  return true;
}

bool ByteSource::readAt(std::uint64_t offset, std::span<std::byte> into, std::string& error) {
  if (file_) return file_->readAt(offset, into, error);
  // Written as a subtraction so that offset plus length cannot overflow.
  if (offset > size_ || into.size() > size_ - offset) {
    error = "the data ends early";
    return false;
  }
  WorkTracker tracker(into.size(), "reading the data");
  // done steps by kPiece, while the last piece copies only what remains.
  for (std::size_t done = 0; done < into.size(); done += kPiece) {
    tracker.check();
    const std::size_t piece = std::min(kPiece, into.size() - done);
    std::memcpy(into.data() + done, bytes_.data() + offset + done, piece);
    tracker.advance(piece);
  }
  return true;
}

std::string_view ByteSource::view(std::uint64_t offset, std::size_t length, std::string& buffer, std::string& error) {
  // Clamped to what lies past offset, and zero at or past the end, so a short view is not an
  // error.
  const std::size_t available = offset < size_ ? static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset)) : 0;
  // The offset is clamped too, since substr throws when it starts past the end.
  if (!file_) return bytes_.substr(static_cast<std::size_t>(std::min<std::uint64_t>(offset, size_)), available);
  buffer.resize(available);
  if (!file_->readAt(offset, std::as_writable_bytes(std::span(buffer)), error)) return {};
  // The view points into buffer, so it stays valid only while buffer lives unchanged.
  return buffer;
}

}  // namespace Qorn::io
