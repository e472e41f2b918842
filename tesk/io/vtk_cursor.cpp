#include "tesk/io/internal/vtk_cursor.h"

#include <algorithm>
#include <cstring>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io::internal {
namespace {

// Big enough that a refill is rare next to the work on what it brings.
constexpr std::size_t kWindow = std::size_t{1} << 20;
// No word or line of a sound file comes near this; a broken one is cut
// here rather than pulling the rest of the file into memory.
constexpr std::size_t kLongestText = std::size_t{16} << 20;

bool IsSpace(char c) { return IsBlank(c) || c == '\n'; }

}  // namespace

VtkCursor::VtkCursor(ByteSource& source) : source_(source), tracker_(source.size(), "reading the data") {}

void VtkCursor::refill(std::size_t wanted) {
  const std::uint64_t start = position();
  std::string error;
  // The view may be of buffer_ itself, which rest_ points into: read into a fresh one.
  std::string buffer;
  const std::string_view window = source_.view(start, std::max(wanted, kWindow), buffer, error);
  if (!error.empty()) {
    ioError_ = error;
    rest_ = {};
    windowEnd_ = start;
    return;
  }
  const bool inBuffer = !window.empty() && window.data() == buffer.data();
  buffer_ = std::move(buffer);
  rest_ = inBuffer ? std::string_view(buffer_) : window;
  windowEnd_ = start + rest_.size();
}

void VtkCursor::skipSpace() {
  while (true) {
    while (!rest_.empty() && IsSpace(rest_.front())) rest_.remove_prefix(1);
    if (!rest_.empty() || !more()) return;
    refill(kWindow);
  }
}

template <class Stop>
std::size_t VtkCursor::lengthUntil(Stop stop) {
  std::size_t end = 0;
  while (true) {
    while (end < rest_.size() && !stop(rest_[end])) ++end;
    if (end < rest_.size() || !more() || rest_.size() >= kLongestText) return end;
    refill(rest_.size() * 2);
  }
}

std::string_view VtkCursor::numberWord() {
  tracker_.reach(position());
  skipSpace();
  const std::size_t end = lengthUntil(IsSpace);
  const std::string_view word = rest_.substr(0, end);
  rest_.remove_prefix(end);
  return word;
}

std::string VtkCursor::word() { return std::string(numberWord()); }

std::string VtkCursor::line() {
  tracker_.reach(position());
  const std::size_t end = lengthUntil([](char c) { return c == '\n'; });
  std::string_view line = rest_.substr(0, end);
  rest_.remove_prefix(std::min(end + 1, rest_.size()));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

bool VtkCursor::startsWith(std::string_view word) {
  if (!binary_) skipSpace();
  if (rest_.size() < word.size() && more()) refill(word.size());
  return rest_.substr(0, word.size()) == word;
}

void VtkCursor::startData() {
  if (binary_) line();
}

bool VtkCursor::readBlock(std::span<std::byte> into) {
  tracker_.reach(position());
  if (into.size() <= rest_.size()) {
    std::memcpy(into.data(), rest_.data(), into.size());
    rest_.remove_prefix(into.size());
    return true;
  }
  if (!ioError_.empty() || into.size() > remaining()) return false;
  const std::uint64_t start = position();
  if (!source_.readAt(start, into, ioError_)) return false;
  // The window is left empty; the next read fills it from after the block.
  rest_ = {};
  windowEnd_ = start + into.size();
  return true;
}

bool VtkCursor::skip(std::uint64_t bytes) {
  if (bytes <= rest_.size()) {
    rest_.remove_prefix(static_cast<std::size_t>(bytes));
    return true;
  }
  if (!ioError_.empty() || bytes > remaining()) return false;
  windowEnd_ = position() + bytes;
  rest_ = {};
  return true;
}

std::optional<std::uint64_t> VtkCount(std::string_view word) {
  const auto value = ParseInteger(word);
  if (!value || *value < 0 || static_cast<std::uint64_t>(*value) > kMaxVtkCount) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

bool VtkFits(const VtkCursor& cursor, std::uint64_t count, std::size_t minimumBytes) {
  return count <= cursor.remaining() / std::max<std::size_t>(minimumBytes, 1);
}

}  // namespace Qorn::io::internal
