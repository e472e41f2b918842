#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte searches shared by the JSON reader and writer, 64 bytes per step with
// SSE2 (part of every x86-64) and a word at a time elsewhere. Strings in
// replies can be megabytes of Base64, so looking at many bytes per step
// instead of one is what keeps both directions close to memcpy speed.
namespace Qorn::mcp::internal {

inline constexpr uint64_t kEveryByte = 0x0101010101010101ull;
inline constexpr uint64_t kEveryHighBit = 0x8080808080808080ull;

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Non-zero when some byte of word equals value. Bits above the first match
// may be spurious, so callers only use the result as a yes/no answer.
inline uint64_t MatchesByte(uint64_t word, unsigned char value) {
  const uint64_t x = word ^ (kEveryByte * value);
  return (x - kEveryByte) & ~x & kEveryHighBit;
}

// Non-zero when some byte of word is below 0x20 (bytes of 0x80 and above never match).
inline uint64_t MatchesControl(uint64_t word) {
  return (word - kEveryByte * 0x20) & ~word & kEveryHighBit;
}

#if defined(__SSE2__)
// The bytes of [p, p + 16) that equal '"' or '\\' (and, when controls is set,
// those below 0x20), one bit per byte.
inline unsigned SpecialBytes16(const char* p, bool controls) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  if (controls) {
    const __m128i highest_control = _mm_set1_epi8(0x1F);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(_mm_max_epu8(bytes, highest_control), highest_control));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}

// Skips bytes without a special byte: the first 16, then whole 64-byte blocks,
// then 16-byte ones; the caller finishes byte by byte within the last 16 bytes.
inline const char* SkipOrdinaryBlocks(const char* p, const char* end, bool controls) {
  // Most strings of a message are keys and short names that end within 16 bytes.
  if (end - p >= 16) {
    if (const unsigned found = SpecialBytes16(p, controls)) return p + __builtin_ctz(found);
    p += 16;
  }
  while (end - p >= 64) {
    if (SpecialBytes16(p, controls) | SpecialBytes16(p + 16, controls) | SpecialBytes16(p + 32, controls) |
        SpecialBytes16(p + 48, controls)) {
      break;
    }
    p += 64;
  }
  while (end - p >= 16) {
    if (const unsigned found = SpecialBytes16(p, controls)) return p + __builtin_ctz(found);
    p += 16;
  }
  return p;
}
#endif

// The first position in [p, end) holding '"' or '\\', or end.
inline const char* FindQuoteOrBackslash(const char* p, const char* end) {
#if defined(__SSE2__)
  p = SkipOrdinaryBlocks(p, end, false);
#endif
  while (end - p >= 8) {
    const uint64_t word = LoadWord(p);
    if (MatchesByte(word, '"') | MatchesByte(word, '\\')) break;
    p += 8;
  }
  while (p != end && *p != '"' && *p != '\\') ++p;
  return p;
}

inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first position in [p, end) holding a byte the writer must escape, or end.
inline const char* FindByteToEscape(const char* p, const char* end) {
#if defined(__SSE2__)
  p = SkipOrdinaryBlocks(p, end, true);
#endif
  while (end - p >= 8) {
    const uint64_t word = LoadWord(p);
    if (MatchesControl(word) | MatchesByte(word, '"') | MatchesByte(word, '\\')) break;
    p += 8;
  }
  while (p != end && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace Qorn::mcp::internal
