#pragma once

#include <cstdint>
#include <cstring>

// Word-at-a-time byte searches shared by the JSON reader and writer. Strings
// in replies can be megabytes of Base64, so looking at eight bytes per step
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

// The first position in [p, end) holding '"' or '\\', or end.
inline const char* FindQuoteOrBackslash(const char* p, const char* end) {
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
  while (end - p >= 8) {
    const uint64_t word = LoadWord(p);
    if (MatchesControl(word) | MatchesByte(word, '"') | MatchesByte(word, '\\')) break;
    p += 8;
  }
  while (p != end && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace Qorn::mcp::internal
