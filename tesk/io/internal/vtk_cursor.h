#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tesk/core/work_monitor.h"
#include "tesk/io/input_file.h"

namespace Qorn::io::internal {

// Beyond this a count is refused before anything is allocated.
constexpr std::uint64_t kMaxVtkCount = std::uint64_t{1} << 31;

// Walks a legacy VTK file: the words and lines of its text and the blocks of
// its binary data. Text is read through a window of the source that moves
// on as it is used up, so a file is never held whole; binary blocks go from
// the source straight into the caller's memory. Every read stays inside the
// source; a source that cannot be read ends the text early and leaves
// ioError() set. Reports progress to this thread's work monitor and throws
// WorkCancelled when that is cancelled.
class VtkCursor {
 public:
  explicit VtkCursor(ByteSource& source);

  void setBinary(bool binary) { binary_ = binary; }
  bool binary() const { return binary_; }

  // The next blank-separated word, or empty at the end.
  std::string word();
  // The next word as a view that lives until the next read: for numbers.
  std::string_view numberWord();
  // The rest of the current line.
  std::string line();
  // Whether the next text is word; in binary files nothing is skipped
  // before it, since the bytes there may be data.
  bool startsWith(std::string_view word);

  // Binary data starts after the newline that ends its keyword line.
  void startData();
  // Fills into with the next bytes as they are; false when the source holds fewer.
  bool readBlock(std::span<std::byte> into);
  // Passes over the next bytes; false when the source holds fewer.
  bool skip(std::uint64_t bytes);

  std::uint64_t remaining() const { return source_.size() - position(); }
  const std::string& ioError() const { return ioError_; }

 private:
  std::uint64_t position() const { return windowEnd_ - rest_.size(); }
  bool more() const { return windowEnd_ < source_.size() && ioError_.empty(); }
  // Moves the window to start at the current position, at least wanted bytes long.
  void refill(std::size_t wanted);
  void skipSpace();
  // The length of the text up to the first byte stop accepts (the window grown to reach it).
  template <class Stop>
  std::size_t lengthUntil(Stop stop);

  ByteSource& source_;
  std::string buffer_;
  std::string_view rest_;
  std::uint64_t windowEnd_ = 0;
  bool binary_ = false;
  std::string ioError_;
  // Every read passes by it, so no loop of the format needs its own.
  WorkTracker tracker_;
};

// A count of the file: a whole number from 0 to kMaxVtkCount.
std::optional<std::uint64_t> VtkCount(std::string_view word);

// Whether count values of at least minimumBytes each can still be in the file.
bool VtkFits(const VtkCursor& cursor, std::uint64_t count, std::size_t minimumBytes);

}  // namespace Qorn::io::internal
