#include "mcp/viewers/png/internal/crc32.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Qorn::mcp::png_internal {
namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

// Eight tables for reading eight bytes per step: table k gives the CRC of a
// byte followed by k zero bytes.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kReflectedPolynomial : 0);
    tables[0][byte] = crc;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeSliceTables();

// The state is the running CRC before the final inversion.
uint32_t UpdatePlain(uint32_t state, const uint8_t* data, size_t size) {
  for (; size >= 8; size -= 8, data += 8) {
    const uint32_t low = state ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                  uint32_t{data[3]} << 24);
    state = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
            kTables[4][low >> 24] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^ kTables[1][data[6]] ^
            kTables[0][data[7]];
  }
  for (; size > 0; --size) state = (state >> 8) ^ kTables[0][(state ^ *data++) & 0xFF];
  return state;
}

#if defined(__x86_64__)

// Carry-less multiplication folding: 128-bit lanes are carried forward over
// the input by multiplying their two halves with x^k mod P for the distance
// they move, then folded into one lane, reduced to 64 and 32 bits, and
// finished by Barrett reduction. For the reflected polynomial, moving a lane
// by d bits multiplies its low half by x^(d+32) mod P and its high half by
// x^(d-32) mod P, both bit-reflected and shifted left by one.
constexpr uint64_t FoldConstant(unsigned power) {
  uint64_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder & (uint64_t{1} << 32)) remainder ^= 0x104C11DB7;
  }
  uint64_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) reflected |= ((remainder >> bit) & 1) << (31 - bit);
  return reflected << 1;
}

struct FoldConstants {
  uint64_t low, high;
};

constexpr FoldConstants FoldBy(unsigned bits) { return {FoldConstant(bits + 32), FoldConstant(bits - 32)}; }

constexpr FoldConstants kFold2048 = FoldBy(2048), kFold512 = FoldBy(512), kFold384 = FoldBy(384),
                        kFold256 = FoldBy(256), kFold128 = FoldBy(128);
constexpr uint64_t kFold64 = FoldConstant(64);
constexpr uint64_t kBarrettQuotient = 0x1F7011641, kBarrettPolynomial = 0x1DB710641;

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) uint32_t Reduce(__m128i lane) {
  const __m128i fold128 = _mm_set_epi64x(kFold128.high, kFold128.low);
  // 128 bits to 64: the low half moves up by 64 bits onto the high half.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  lane = _mm_xor_si128(_mm_clmulepi64_si128(lane, fold128, 0x10), _mm_srli_si128(lane, 8));
  // 64 bits to 32 (plus the 32 the Barrett step removes).
  const __m128i fold64 = _mm_set_epi64x(0, kFold64);
  lane = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(lane, mask32), fold64, 0x00), _mm_srli_si128(lane, 4));
  // Barrett reduction to the 32-bit remainder.
  const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kBarrettPolynomial);
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(lane, mask32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, mask32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(lane, quotient), 1));
}

// size is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateFolding(uint32_t state, const uint8_t* data,
                                                                 size_t size) {
  __m128i lane0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i lane1 = Load(data + 16), lane2 = Load(data + 32), lane3 = Load(data + 48);
  data += 64;
  size -= 64;
  const __m128i fold512 = _mm_set_epi64x(kFold512.high, kFold512.low);
  for (; size >= 64; size -= 64, data += 64) {
    lane0 = Fold(lane0, fold512, Load(data));
    lane1 = Fold(lane1, fold512, Load(data + 16));
    lane2 = Fold(lane2, fold512, Load(data + 32));
    lane3 = Fold(lane3, fold512, Load(data + 48));
  }
  const __m128i fold128 = _mm_set_epi64x(kFold128.high, kFold128.low);
  __m128i lane = Fold(lane0, fold128, lane1);
  lane = Fold(lane, fold128, lane2);
  lane = Fold(lane, fold128, lane3);
  for (; size >= 16; size -= 16, data += 16) lane = Fold(lane, fold128, Load(data));
  return Reduce(lane);
}

#define TESK_WIDE_FOLDING __attribute__((target("pclmul,sse4.1,avx512f,vpclmulqdq")))

TESK_WIDE_FOLDING __m512i FoldWide(__m512i lanes, __m512i constants, __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(lanes, constants, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(lanes, constants, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

TESK_WIDE_FOLDING __m512i Broadcast(FoldConstants constants) {
  return _mm512_set_epi64(constants.high, constants.low, constants.high, constants.low, constants.high,
                          constants.low, constants.high, constants.low);
}

// The same folding with four lanes per register and four registers: 256
// bytes per step. size is at least 256 and a multiple of 16.
TESK_WIDE_FOLDING uint32_t UpdateFoldingWide(uint32_t state, const uint8_t* data, size_t size) {
  __m512i lanes0 = _mm512_xor_si512(_mm512_loadu_si512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
  __m512i lanes1 = _mm512_loadu_si512(data + 64), lanes2 = _mm512_loadu_si512(data + 128),
          lanes3 = _mm512_loadu_si512(data + 192);
  data += 256;
  size -= 256;
  const __m512i fold2048 = Broadcast(kFold2048);
  for (; size >= 256; size -= 256, data += 256) {
    lanes0 = FoldWide(lanes0, fold2048, _mm512_loadu_si512(data));
    lanes1 = FoldWide(lanes1, fold2048, _mm512_loadu_si512(data + 64));
    lanes2 = FoldWide(lanes2, fold2048, _mm512_loadu_si512(data + 128));
    lanes3 = FoldWide(lanes3, fold2048, _mm512_loadu_si512(data + 192));
  }
  const __m512i fold512 = Broadcast(kFold512);
  __m512i lanes = FoldWide(lanes0, fold512, lanes1);
  lanes = FoldWide(lanes, fold512, lanes2);
  lanes = FoldWide(lanes, fold512, lanes3);
  for (; size >= 64; size -= 64, data += 64) lanes = FoldWide(lanes, fold512, _mm512_loadu_si512(data));
  // The four lanes into the last, each moved by its distance from it.
  __m128i lane[4];
  _mm512_storeu_si512(lane, lanes);
  __m128i folded = Fold(lane[2], _mm_set_epi64x(kFold128.high, kFold128.low), lane[3]);
  folded = Fold(lane[1], _mm_set_epi64x(kFold256.high, kFold256.low), folded);
  folded = Fold(lane[0], _mm_set_epi64x(kFold384.high, kFold384.low), folded);
  const __m128i fold128 = _mm_set_epi64x(kFold128.high, kFold128.low);
  for (; size >= 16; size -= 16, data += 16) folded = Fold(folded, fold128, Load(data));
  return Reduce(folded);
}

bool CanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

bool CanFoldWide() {
  static const bool supported = CanFold() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return supported;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  uint32_t state = ~crc;
#if defined(__x86_64__)
  if (size >= 256 && CanFoldWide()) {
    const size_t folded = size & ~size_t{15};
    state = UpdateFoldingWide(state, data, folded);
    data += folded;
    size -= folded;
  } else if (size >= 64 && CanFold()) {
    const size_t folded = size & ~size_t{15};
    state = UpdateFolding(state, data, folded);
    data += folded;
    size -= folded;
  }
#endif
  return ~UpdatePlain(state, data, size);
}

}  // namespace Qorn::mcp::png_internal
