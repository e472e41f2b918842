#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qorn::mcp::png_internal {

// The rows of an image as one final dynamic-Huffman deflate block: every row
// is "up"-filtered (filter byte 2) and the only matches are runs of 8 bytes or
// more at a distance of one pixel. The code is built from the histogram of
// every 4th row (about 128 rows of a tall image), and every literal/length
// symbol gets a code, so rows the sample missed still encode (only less well).
class RunLengthDeflate {
 public:
  // pixels: height rows of width * channels bytes, top-down; channels 3 or 4.
  // Samples the rows for the code; the pixels must outlive the object.
  RunLengthDeflate(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels);

  // The block size the sampled rows predict, in bytes.
  uint64_t EstimatedBytes() const { return estimated_bytes_; }

  // Writes the block into `out` from `offset` on, growing `out` when needed
  // (never shrinking it) and keeping 16 bytes of slack beyond the end. Extends
  // *adler (Adler-32) over the filtered rows. Returns the offset just past
  // the block, or 0 when the block grows beyond `limit` bytes; the caller
  // then stores the rows instead and must recompute its checksum.
  size_t Write(std::vector<uint8_t>& out, size_t offset, size_t limit, uint32_t* adler) const;

  static constexpr unsigned kLiteralLengthSymbols = 286;

 private:
  template <unsigned kChannels>
  void Sample();
  template <unsigned kChannels>
  size_t WriteRows(std::vector<uint8_t>& out, size_t offset, size_t limit, uint32_t* adler) const;

  const uint8_t* pixels_;
  uint32_t height_;
  uint32_t channels_;
  size_t row_bytes_;
  uint8_t code_lengths_[kLiteralLengthSymbols];
  uint64_t estimated_bytes_ = 0;
  uint64_t estimated_literals_ = 0;
};

}  // namespace Qorn::mcp::png_internal
