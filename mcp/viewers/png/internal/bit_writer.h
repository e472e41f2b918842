#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace Qorn::mcp::png_internal {

// Collects deflate bits least significant first in a 64-bit buffer and stores
// whole bytes with one unaligned 8-byte write per Flush. The caller keeps the
// buffer from overflowing: after a Flush at most 7 bits are pending, so up to
// 57 bits may be put before the next Flush. Every Flush may write 8 bytes at
// the current position, so the destination needs that much room beyond the
// last byte.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}

  void Put(uint64_t bits, unsigned count) {
    pending_ |= bits << pending_count_;
    pending_count_ += count;
  }

  void Flush() {
    StoreBuffer();
    const unsigned whole_bytes = pending_count_ >> 3;
    out_ += whole_bytes;
    pending_ = whole_bytes == 8 ? 0 : pending_ >> (8 * whole_bytes);
    pending_count_ &= 7;
  }

  void PutAndFlush(uint64_t bits, unsigned count) {
    Put(bits, count);
    Flush();
  }

  // The same for at most 56 bits: at most 63 bits are then pending, so the
  // flush never has to empty the whole buffer.
  void PutAndFlushShort(uint64_t bits, unsigned count) {
    Put(bits, count);
    StoreBuffer();
    out_ += pending_count_ >> 3;
    pending_ >>= pending_count_ & ~7u;
    pending_count_ &= 7;
  }

  // Flushes and pads the last partial byte with zero bits; returns the end.
  uint8_t* Finish() {
    Flush();
    if (pending_count_ != 0) *out_++ = static_cast<uint8_t>(pending_);
    pending_ = 0;
    pending_count_ = 0;
    return out_;
  }

  uint8_t* position() const { return out_; }
  // Moves the writer onto a buffer that was reallocated with its contents.
  void Rebase(uint8_t* new_position) { out_ = new_position; }

 private:
  void StoreBuffer() {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &pending_, sizeof pending_);
    } else {
      for (unsigned i = 0; i < 8; ++i) out_[i] = static_cast<uint8_t>(pending_ >> (8 * i));
    }
  }

  uint8_t* out_;
  uint64_t pending_ = 0;
  unsigned pending_count_ = 0;
};

}  // namespace Qorn::mcp::png_internal
