#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tesk/io/input_file.h"

namespace Qorn::io {

// True when bytes start with the gzip magic (0x1f 0x8b).
bool IsGzip(std::string_view bytes);

// Inflates gzip (or zlib) data from a source, from offset on, into arrays
// the caller owns: a volume's samples go from the stream straight into their
// array. The output never grows by a size the data claims, only by what the
// caller asks for.
class GzipReader {
 public:
  GzipReader(ByteSource& source, std::uint64_t offset);
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;
  ~GzipReader();

  // Fills into, or as much of it as the stream holds; produced says how much.
  // Returns false with error set when the data is damaged or stops short of
  // the stream's end.
  bool read(std::span<std::byte> into, std::size_t& produced, std::string& error);
  // Reads the stream to its end, refusing a stream of more than limit bytes in all.
  bool finish(std::size_t limit, std::string& error);

 private:
  struct Stream;
  bool refill(std::string& error);

  ByteSource& source_;
  std::uint64_t next_;
  std::string buffer_;
  std::unique_ptr<Stream> stream_;
  std::uint64_t total_ = 0;  // bytes inflated so far
  bool ended_ = false;
};

}  // namespace Qorn::io
