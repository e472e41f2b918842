#include "mcp/viewers/base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TESK_BASE64_AVX2 1
#endif

namespace Qorn::mcp {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so three bytes take two lookups.
constexpr std::array<std::array<char, 2>, 4096> MakeCharacterPairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (unsigned value = 0; value < 4096; ++value) {
    pairs[value] = {kAlphabet[value >> 6], kAlphabet[value & 63]};
  }
  return pairs;
}

constexpr std::array<std::array<char, 2>, 4096> kCharacterPairs = MakeCharacterPairs();

char* WriteGroupsScalar(const uint8_t* bytes, size_t group_count, char* dest) {
  for (size_t g = 0; g < group_count; ++g, bytes += 3, dest += 4) {
    const uint32_t value = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
    std::memcpy(dest, kCharacterPairs[value >> 12].data(), 2);
    std::memcpy(dest + 2, kCharacterPairs[value & 0xFFF].data(), 2);
  }
  return dest;
}

#ifdef TESK_BASE64_AVX2
// 24 bytes to 32 characters per step: each 32-bit lane gets one byte triple,
// its four 6-bit fields are moved into the lane's four bytes with two
// multiplies, and a small table adds the distance from each field value to
// its character.
__attribute__((target("avx2"))) size_t WriteGroupsAvx2(const uint8_t* bytes, size_t size,
                                                       char* dest) {
  // Lane j holds bytes (b1, b0, b2, b1) of triple j, so its low 16 bits are
  // b0:b1 and its high 16 bits b1:b2.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i first_and_third = _mm256_set1_epi32(0x0FC0FC00);
  const __m256i first_and_third_shift = _mm256_set1_epi32(0x04000040);
  const __m256i second_and_fourth = _mm256_set1_epi32(0x003F03F0);
  const __m256i second_and_fourth_shift = _mm256_set1_epi32(0x01000010);
  // Offsets by class: 0 for 26..51, 1..10 for 52..61, 11 for 62, 12 for 63,
  // 13 for 0..25.
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  const __m256i fifty_one = _mm256_set1_epi8(51);
  const __m256i twenty_six = _mm256_set1_epi8(26);
  const __m256i thirteen = _mm256_set1_epi8(13);

  size_t done = 0;
  // Each half reads 16 bytes but uses 12.
  while (done + 28 <= size) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done + 12));
    const __m256i input = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i lanes = _mm256_shuffle_epi8(input, spread);
    const __m256i fields13 = _mm256_mulhi_epu16(_mm256_and_si256(lanes, first_and_third),
                                                first_and_third_shift);
    const __m256i fields24 = _mm256_mullo_epi16(_mm256_and_si256(lanes, second_and_fourth),
                                                second_and_fourth_shift);
    const __m256i fields = _mm256_or_si256(fields13, fields24);
    __m256i classes = _mm256_subs_epu8(fields, fifty_one);
    classes = _mm256_or_si256(
        classes, _mm256_and_si256(_mm256_cmpgt_epi8(twenty_six, fields), thirteen));
    const __m256i text = _mm256_add_epi8(fields, _mm256_shuffle_epi8(offsets, classes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), text);
    done += 24;
    dest += 32;
  }
  return done;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

char* WriteBase64(std::span<const uint8_t> bytes, char* dest) {
  const uint8_t* in = bytes.data();
  size_t size = bytes.size();
#ifdef TESK_BASE64_AVX2
  if (HasAvx2()) {
    const size_t done = WriteGroupsAvx2(in, size, dest);
    in += done;
    size -= done;
    dest += done / 3 * 4;
  }
#endif
  dest = WriteGroupsScalar(in, size / 3, dest);
  in += size / 3 * 3;
  switch (size % 3) {
    case 1:
      dest[0] = kAlphabet[in[0] >> 2];
      dest[1] = kAlphabet[(in[0] & 3) << 4];
      dest[2] = '=';
      dest[3] = '=';
      return dest + 4;
    case 2:
      dest[0] = kAlphabet[in[0] >> 2];
      dest[1] = kAlphabet[(in[0] & 3) << 4 | in[1] >> 4];
      dest[2] = kAlphabet[(in[1] & 15) << 2];
      dest[3] = '=';
      return dest + 4;
    default:
      return dest;
  }
}

void AppendBase64(std::string& text, std::span<const uint8_t> bytes) {
  const size_t start = text.size();
  text.resize(start + Base64Length(bytes.size()));
  WriteBase64(bytes, text.data() + start);
}

}  // namespace Qorn::mcp
