/*
 * Computes the Adler-32 checksum, choosing per call among an AVX-512 path over 64-byte blocks, an
 * AVX2 path over 32-byte blocks and a plain scalar loop. All three update the same two running
 * sums s1 and s2, so Adler32 can hand each wide path a whole number of its blocks and let the
 * scalar loop finish the rest. Every path reduces modulo 65521 at least once per 5552 bytes, which
 * keeps the unreduced sums from overflowing.
 */
#include "mcp/viewers/png/internal/adler32.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Qorn::mcp::png_internal {
namespace {

// The largest prime below 2^16, the modulus fixed by the Adler-32 definition.
constexpr uint32_t kModulus = 65521;
// The most bytes whose sums cannot overflow 32 bits before the modulo.
constexpr size_t kMaxRun = 5552;

void UpdatePlain(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t size) {
  while (size > 0) {
    // Each run is capped at kMaxRun bytes so the 32-bit sums are reduced before they can overflow.
    size_t run = size < kMaxRun ? size : kMaxRun;
    size -= run;
    for (; run >= 4; run -= 4, data += 4) {
      s1 += data[0];
      s2 += s1;
      s1 += data[1];
      s2 += s1;
      s1 += data[2];
      s2 += s1;
      s1 += data[3];
      s2 += s1;
    }
    for (; run > 0; --run) {
      s1 += *data++;
      s2 += s1;
    }
    s1 %= kModulus;
    s2 %= kModulus;
  }
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) uint32_t HorizontalSum(__m256i v) {
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  // The two shuffles add neighbours: 0x4E swaps the 64-bit halves and 0xB1 swaps adjacent 32-bit
  // elements, which leaves the total in element 0.
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// Wide running sums over 32-byte blocks: s1 grows by the bytes' sum, s2 by
// 32 times s1 before the block plus each byte weighted by how many of the
// block's bytes (itself included) follow it.
// size is a multiple of 32.
__attribute__((target("avx2"))) void UpdateWide(uint32_t& s1, uint32_t& s2, const uint8_t* data, size_t size) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  constexpr size_t kBlocksPerRun = kMaxRun / 32;
  while (size > 0) {
    const size_t blocks = size / 32 < kBlocksPerRun ? size / 32 : kBlocksPerRun;
    size -= blocks * 32;
    // Per run, byte_sums holds the bytes' sum so far, earlier_sums the sum over blocks of the byte
    // sums of all blocks before each one, and weighted the in-block weighted sums.
    __m256i byte_sums = zero, earlier_sums = zero, weighted = zero;
    for (size_t b = 0; b < blocks; ++b, data += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
      // This is added before the current block joins byte_sums, so it counts only earlier blocks.
      earlier_sums = _mm256_add_epi32(earlier_sums, byte_sums);
      byte_sums = _mm256_add_epi32(byte_sums, _mm256_sad_epu8(bytes, zero));
      // maddubs multiplies each unsigned byte by its weight and adds neighbouring pairs into
      // 16-bit values; madd with ones then adds pairs of those into 32-bit lanes.
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
    }
    // For B blocks, s2 gains 32·B·s1, 32 times the earlier blocks' byte sums, and the weighted
    // sums. Example: one block of 32 bytes all 1 from s1=1, s2=0 gives 32 + 0 + 528 = 560,
    // matching the bytewise 2+3+…+33.
    const uint64_t s2_wide = s2 + uint64_t{s1} * 32 * blocks + uint64_t{HorizontalSum(earlier_sums)} * 32 +
                             HorizontalSum(weighted);
    s1 = static_cast<uint32_t>((s1 + uint64_t{HorizontalSum(byte_sums)}) % kModulus);
    s2 = static_cast<uint32_t>(s2_wide % kModulus);
  }
}

// Through memory: the register-splitting intrinsics draw a false warning from GCC 12.
template <class Lane>
__attribute__((target("avx512f"))) uint64_t SumOfLanes(__m512i v) {
  Lane lanes[64 / sizeof(Lane)];
  _mm512_storeu_si512(lanes, v);
  uint64_t sum = 0;
  for (Lane lane : lanes) sum += lane;
  return sum;
}

// The same sums over 64-byte blocks, the weighting done by the dot-product
// instruction into two accumulators so that its latency overlaps.
// size is a multiple of 64.
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void UpdateWidest(uint32_t& s1, uint32_t& s2,
                                                                         const uint8_t* data, size_t size) {
  // _mm512_set_epi8 lists elements from highest to lowest, so the first byte in memory gets weight
  // 64 and the last gets 1, the same order as the AVX2 weights.
  const __m512i weights =
      _mm512_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                      27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                      51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64);
  const __m512i zero = _mm512_setzero_si512();
  constexpr size_t kBlocksPerRun = kMaxRun / 64;
  while (size > 0) {
    const size_t blocks = size / 64 < kBlocksPerRun ? size / 64 : kBlocksPerRun;
    size -= blocks * 64;
    __m512i byte_sums = zero, earlier_sums = zero, weighted_even = zero, weighted_odd = zero;
    size_t b = 0;
    // Two blocks per step feed separate dot-product accumulators. earlier_sums advances between
    // the two blocks, so the second block's share includes the first block.
    for (; b + 2 <= blocks; b += 2, data += 128) {
      const __m512i first = _mm512_loadu_si512(data);
      const __m512i second = _mm512_loadu_si512(data + 64);
      earlier_sums = _mm512_add_epi64(earlier_sums, byte_sums);
      byte_sums = _mm512_add_epi64(byte_sums, _mm512_sad_epu8(first, zero));
      earlier_sums = _mm512_add_epi64(earlier_sums, byte_sums);
      byte_sums = _mm512_add_epi64(byte_sums, _mm512_sad_epu8(second, zero));
      // With weights of at most 64 and at most 86 blocks per run (5552 / 64), each 32-bit lane
      // stays far below overflow.
      weighted_even = _mm512_dpbusd_epi32(weighted_even, first, weights);
      weighted_odd = _mm512_dpbusd_epi32(weighted_odd, second, weights);
    }
    // An odd block count leaves one block, which goes into the even accumulator.
    if (b < blocks) {
      const __m512i last = _mm512_loadu_si512(data);
      earlier_sums = _mm512_add_epi64(earlier_sums, byte_sums);
      byte_sums = _mm512_add_epi64(byte_sums, _mm512_sad_epu8(last, zero));
      weighted_even = _mm512_dpbusd_epi32(weighted_even, last, weights);
      data += 64;
    }
    const uint64_t weighted = SumOfLanes<uint32_t>(_mm512_add_epi32(weighted_even, weighted_odd));
    // The starting s1 counts once for every byte of the run, which is 64·blocks bytes.
    const uint64_t s2_wide = s2 + uint64_t{s1} * 64 * blocks +
                             SumOfLanes<uint64_t>(earlier_sums) * 64 + weighted;
    s1 = static_cast<uint32_t>((s1 + SumOfLanes<uint64_t>(byte_sums)) % kModulus);
    s2 = static_cast<uint32_t>(s2_wide % kModulus);
  }
}

bool CanWiden() {
  // Queried once and cached in a function-local static.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

bool CanWidenMost() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vnni");
  return supported;
}

#endif

}  // namespace

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  // adler packs s2 in the high 16 bits and s1 in the low 16, so the starting value 1 means s1 = 1
  // and s2 = 0.
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#if defined(__x86_64__)
  // Only whole 64-byte blocks take the widest path; e.g. 200 bytes send 192 there and leave 8.
  if (size >= 64 && CanWidenMost()) {
    const size_t wide = size & ~size_t{63};
    UpdateWidest(s1, s2, data, wide);
    data += wide;
    size -= wide;
  }
  // After the widest path fewer than 64 bytes remain, so this branch runs only when that path did
  // not. Here whole 32-byte blocks go wide; e.g. 100 bytes send 96 and leave 4 for the plain loop.
  if (size >= 64 && CanWiden()) {
    const size_t wide = size & ~size_t{31};
    UpdateWide(s1, s2, data, wide);
    data += wide;
    size -= wide;
  }
#endif
  UpdatePlain(s1, s2, data, size);
  return s2 << 16 | s1;
}

}  // namespace Qorn::mcp::png_internal
