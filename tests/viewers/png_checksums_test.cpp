/*
 * Checks the library's Crc32 and Adler32 against the plain versions written here, one bit and one
 * byte at a time. It tests published check values, every length up to 300 and a few longer ones at
 * three start offsets, a megabyte of 0xFF bytes, and input split in two. Each function takes the
 * previous checksum as its first argument, starting at 0 for Crc32 and 1 for Adler32. So two
 * chained calls over consecutive parts must give the same result as one call over the whole.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mcp/viewers/png/internal/adler32.h"
#include "mcp/viewers/png/internal/crc32.h"

namespace {

using Qorn::mcp::png_internal::Adler32;
using Qorn::mcp::png_internal::Crc32;

// The definitions, one bit and one byte at a time.
uint32_t BitwiseCrc32(const uint8_t* data, size_t size) {
  // Preset to all ones and inverted on return, so empty input gives 0, the same as the seed the
  // library takes for a fresh checksum.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Reflected form: shift right, and XOR the polynomial only when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
  }
  return ~crc;
}

uint32_t BytewiseAdler32(const uint8_t* data, size_t size) {
  uint32_t s1 = 1, s2 = 0;
  for (size_t i = 0; i < size; ++i) {
    // Reducing after every byte keeps both sums below 65521, so this version cannot overflow
    // however long the input.
    s1 = (s1 + data[i]) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  // s2 goes in the high half and s1 in the low half, so empty input gives 1.
  return s2 << 16 | s1;
}

std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  // Only the low byte of each 32-bit draw is kept, and the fixed seed gives every run the same
  // bytes.
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(PngChecksums, KnownValues) {
  EXPECT_EQ(Crc32(0, Bytes("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  EXPECT_EQ(Adler32(1, Bytes("Wikipedia"), 9), 0x11E60398u);
  EXPECT_EQ(Adler32(1, nullptr, 0), 1u);
}

// Every length around the wide paths' block sizes and thresholds, at
// unaligned starts, and lengths long enough for several modulo runs.
TEST(PngChecksums, MatchTheDefinitionsAtEveryLengthAndAlignment) {
  const std::vector<uint8_t> bytes = RandomBytes(40000, 1);
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 300; ++size) sizes.push_back(size);
  for (size_t size : {5551, 5552, 5553, 11104, 11200, 39990}) sizes.push_back(size);
  for (size_t start : {0, 1, 7}) {
    for (size_t size : sizes) {
      // Starts 1 and 7 put the data off word alignment, and the 40000-byte buffer still covers the
      // largest size, 39990, plus start 7.
      const uint8_t* data = bytes.data() + start;
      ASSERT_EQ(Crc32(0, data, size), BitwiseCrc32(data, size)) << "start " << start << " size " << size;
      ASSERT_EQ(Adler32(1, data, size), BytewiseAdler32(data, size)) << "start " << start << " size " << size;
    }
  }
}

// All 0xFF bytes give the largest sums, where an overflow before the modulo would show.
TEST(PngChecksums, AdlerOfTheLargestBytesAcrossManyRuns) {
  const std::vector<uint8_t> bytes(1 << 20, 0xFF);
  EXPECT_EQ(Adler32(1, bytes.data(), bytes.size()), BytewiseAdler32(bytes.data(), bytes.size()));
}

TEST(PngChecksums, SplitInputExtendsTheEarlierValue) {
  const std::vector<uint8_t> bytes = RandomBytes(10000, 2);
  for (size_t split : {0, 1, 63, 64, 100, 4096, 9999}) {
    const size_t rest = bytes.size() - split;
    // The first part's result seeds the second call. With split 0 the seed is the initial value
    // itself, and with split 9999 a single byte follows.
    EXPECT_EQ(Crc32(Crc32(0, bytes.data(), split), bytes.data() + split, rest), Crc32(0, bytes.data(), bytes.size()));
    EXPECT_EQ(Adler32(Adler32(1, bytes.data(), split), bytes.data() + split, rest),
              Adler32(1, bytes.data(), bytes.size()));
  }
}

}  // namespace
