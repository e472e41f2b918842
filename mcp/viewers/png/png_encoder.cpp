#include "mcp/viewers/png/png_encoder.h"

#include <algorithm>
#include <cstring>


#include "mcp/viewers/png/internal/adler32.h"
#include "mcp/viewers/png/internal/crc32.h"
#include "mcp/viewers/png/internal/run_length_deflate.h"

namespace fpng {
namespace {

using Qorn::mcp::png_internal::Adler32;
using Qorn::mcp::png_internal::Crc32;
using Qorn::mcp::png_internal::RunLengthDeflate;

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxDimension = 0x7FFFFFFF;
constexpr uint64_t kMaxChunkData = 0x7FFFFFFF;
constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr size_t kHeaderChunkSize = kChunkOverhead + 13;
constexpr size_t kImageDataOffset = sizeof kSignature + kHeaderChunkSize;
constexpr size_t kZlibOffset = kImageDataOffset + 8;
constexpr size_t kZlibHeaderSize = 2;
constexpr size_t kAdlerSize = 4;
constexpr size_t kEndChunkSize = kChunkOverhead;
constexpr size_t kStoredBlockMax = 65535;
constexpr size_t kStoredBlockHeader = 5;
constexpr uint8_t kNoFilter = 0;

void PutBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Fills in a chunk whose data already sits at `chunk + 8`.
void SealChunk(uint8_t* chunk, const char (&type)[5], size_t data_size) {
  PutBigEndian32(chunk, static_cast<uint32_t>(data_size));
  std::memcpy(chunk + 4, type, 4);
  const uint32_t crc = Crc32(0, chunk + 4, 4 + data_size);
  PutBigEndian32(chunk + 8 + data_size, crc);
}

void WriteSignatureAndHeader(uint8_t* out, uint32_t width, uint32_t height, uint32_t channels) {
  std::memcpy(out, kSignature, sizeof kSignature);
  uint8_t* chunk = out + sizeof kSignature;
  uint8_t* data = chunk + 8;
  PutBigEndian32(data, width);
  PutBigEndian32(data + 4, height);
  data[8] = 8;                       // bits per channel
  data[9] = channels == 4 ? 6 : 2;   // colour type: RGBA or RGB
  data[10] = 0;                      // deflate
  data[11] = 0;                      // adaptive filtering
  data[12] = 0;                      // not interlaced
  SealChunk(chunk, "IHDR", 13);
}

// 32K window, no preset dictionary; the check bits make the pair a multiple of 31.
void WriteZlibHeader(uint8_t* out) {
  out[0] = 0x78;
  out[1] = 0x01;
}

// Closes the zlib stream ending at `zlib_end` with its checksum, seals the
// image-data chunk, appends the end chunk and trims `out` to the file size.
void FinishFile(std::vector<uint8_t>& out, size_t zlib_end, uint32_t adler) {
  const size_t zlib_size = zlib_end + kAdlerSize - kZlibOffset;
  const size_t end_chunk = kZlibOffset + zlib_size + 4;
  if (out.size() < end_chunk + kEndChunkSize) out.resize(end_chunk + kEndChunkSize);
  PutBigEndian32(out.data() + zlib_end, adler);
  SealChunk(out.data() + kImageDataOffset, "IDAT", zlib_size);
  SealChunk(out.data() + end_chunk, "IEND", 0);
  out.resize(end_chunk + kEndChunkSize);
}

// Deflate's stored blocks, filled from a sequence of byte pieces; a block
// ends every 65535 bytes whatever the piece boundaries.
class StoredBlocks {
 public:
  StoredBlocks(uint8_t* out, uint64_t total) : out_(out), remaining_(total) {}

  void Append(const uint8_t* data, size_t size) {
    while (size > 0) {
      if (left_in_block_ == 0) StartBlock();
      const size_t n = std::min(size, left_in_block_);
      std::memcpy(out_, data, n);
      out_ += n;
      data += n;
      size -= n;
      left_in_block_ -= n;
    }
  }

  uint8_t* end() const { return out_; }

 private:
  void StartBlock() {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(remaining_, kStoredBlockMax));
    remaining_ -= length;
    out_[0] = remaining_ == 0 ? 1 : 0;  // final-block bit, block type 0
    out_[1] = static_cast<uint8_t>(length);
    out_[2] = static_cast<uint8_t>(length >> 8);
    out_[3] = static_cast<uint8_t>(~length);
    out_[4] = static_cast<uint8_t>(~length >> 8);
    out_ += kStoredBlockHeader;
    left_in_block_ = length;
  }

  uint8_t* out_;
  uint64_t remaining_;
  size_t left_in_block_ = 0;
};

uint64_t StoredDeflateSize(uint64_t stream_size) {
  const uint64_t blocks = (stream_size + kStoredBlockMax - 1) / kStoredBlockMax;
  return stream_size + blocks * kStoredBlockHeader;
}

// The fallback for images that do not compress: rows unfiltered, in stored
// blocks, so the file is never much larger than the pixels.
void WriteStored(const uint8_t* pixels, uint32_t height, size_t row_bytes,
                 std::vector<uint8_t>& out) {
  const uint64_t stream_size = uint64_t{height} * (1 + row_bytes);
  const size_t zlib_end =
      kZlibOffset + kZlibHeaderSize + static_cast<size_t>(StoredDeflateSize(stream_size));
  out.resize(zlib_end + kAdlerSize + 4 + kEndChunkSize);
  WriteZlibHeader(out.data() + kZlibOffset);
  StoredBlocks blocks(out.data() + kZlibOffset + kZlibHeaderSize, stream_size);
  uint32_t adler = 1;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + y * row_bytes;
    blocks.Append(&kNoFilter, 1);
    blocks.Append(row, row_bytes);
    adler = Adler32(adler, &kNoFilter, 1);
    adler = Adler32(adler, row, row_bytes);
  }
  FinishFile(out, zlib_end, adler);
}

}  // namespace

bool fpng_encode_image_to_memory(const void* pixels, uint32_t width, uint32_t height,
                                 uint32_t channels, std::vector<uint8_t>& out,
                                 [[maybe_unused]] uint32_t flags) {
  const bool valid = pixels != nullptr && (channels == 3 || channels == 4) && width > 0 &&
                     height > 0 && width <= kMaxDimension && height <= kMaxDimension;
  const size_t row_bytes = size_t{width} * channels;
  const uint64_t stream_size = uint64_t{height} * (1 + uint64_t{row_bytes});
  const uint64_t stored_zlib_size =
      kZlibHeaderSize + StoredDeflateSize(stream_size) + kAdlerSize;
  if (!valid || stored_zlib_size > kMaxChunkData) {
    out.clear();
    return false;
  }

  const auto* image = static_cast<const uint8_t*>(pixels);
  if (out.size() < kZlibOffset + kZlibHeaderSize) out.resize(kZlibOffset + kZlibHeaderSize);
  WriteSignatureAndHeader(out.data(), width, height, channels);

  const RunLengthDeflate deflate(image, width, height, channels);
  const uint64_t stored_deflate_size = StoredDeflateSize(stream_size);
  if (deflate.EstimatedBytes() < stored_deflate_size) {
    // Room for the predicted size and a margin, so the encoder rarely has
    // to grow the buffer; it gives up once it passes the stored size.
    const uint64_t expected = deflate.EstimatedBytes() + deflate.EstimatedBytes() / 4;
    const size_t room = kZlibOffset + kZlibHeaderSize +
                        static_cast<size_t>(std::min(expected, stored_deflate_size));
    if (out.size() < room) out.resize(room);
    WriteZlibHeader(out.data() + kZlibOffset);
    uint32_t adler = 1;
    const size_t zlib_end = deflate.Write(out, kZlibOffset + kZlibHeaderSize,
                                          static_cast<size_t>(stored_deflate_size), &adler);
    if (zlib_end != 0) {
      FinishFile(out, zlib_end, adler);
      return true;
    }
  }
  WriteStored(image, height, row_bytes, out);
  return true;
}

}  // namespace fpng
