#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Qorn::io {

// A data file opened for reads at known places, so that a volume's samples
// go from the file straight into their final array with no copy between.
// Reads report their progress to this thread's work monitor and throw
// WorkCancelled when that is cancelled.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens path. Returns false with error set, in the words ReadWholeFile uses.
  bool open(const std::string& path, std::string& error);
  std::uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

  // Reads exactly into.size() bytes from offset on. Returns false with error
  // set when the file ends before or cannot be read.
  bool readAt(std::uint64_t offset, std::span<std::byte> into, std::string& error);

 private:
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

// The bytes a reader takes a volume from: a file, read at known places, or
// bytes already in memory. Readers written against it read a file's samples
// straight into their array and in-memory bytes by one copy.
class ByteSource {
 public:
  explicit ByteSource(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
  explicit ByteSource(InputFile& file) : file_(&file), size_(file.size()) {}

  std::uint64_t size() const { return size_; }
  // Exactly into.size() bytes from offset on; false with error set when they are not there.
  bool readAt(std::uint64_t offset, std::span<std::byte> into, std::string& error);
  // Up to length bytes from offset on: a view of the memory, or of buffer filled from the file.
  std::string_view view(std::uint64_t offset, std::size_t length, std::string& buffer, std::string& error);

 private:
  InputFile* file_ = nullptr;
  std::string_view bytes_;
  std::uint64_t size_;
};

}  // namespace Qorn::io
