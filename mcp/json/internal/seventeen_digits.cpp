#include "mcp/json/internal/seventeen_digits.h"

#include <cstdint>
#include <cstring>

namespace Qorn::mcp::internal {
namespace {

constexpr int kDigits = 17;
constexpr uint64_t kLowest17Digits = 10'000'000'000'000'000ull;  // 10^16
constexpr uint64_t kBeyond17Digits = 100'000'000'000'000'000ull;  // 10^17
// The multiplier 10^s must keep mantissa * 10^s below 2^128: s <= 22.
constexpr int kMaxScale = 22;

struct PowersOfTen {
  unsigned __int128 value[kMaxScale + 1];
};

constexpr PowersOfTen MakePowersOfTen() {
  PowersOfTen powers{};
  powers.value[0] = 1;
  for (int i = 1; i <= kMaxScale; ++i) powers.value[i] = powers.value[i - 1] * 10;
  return powers;
}

constexpr PowersOfTen kPowersOfTen = MakePowersOfTen();

unsigned __int128 PowerOfTen(int n) { return kPowersOfTen.value[n]; }

// "00" to "99", for writing two digits per step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value (below 10^count, count even) as count digits with leading zeros.
void WriteDigitPairs(uint64_t value, char* out, int count) {
  for (int i = count - 2; i >= 0; i -= 2) {
    std::memcpy(out + i, &kDigitPairs[(value % 100) * 2], 2);
    value /= 100;
  }
}

char* WriteExponent(int exponent, char* out) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

}  // namespace

// The value is mantissa * 2^-shift exactly. Its 17 significant digits are
// the integer mantissa * 10^(16 - k) / 2^shift, rounded half to even as
// printf rounds, where k is the decimal exponent of the leading digit; the
// 128-bit product keeps that exact. Then the "%g" layout: fixed notation
// for exponents from -4 to 16, scientific otherwise, trailing zeros of the
// fraction dropped.
char* WriteSeventeenDigits(double x, char* out) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const bool negative = bits >> 63;
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased_exponent == 0 || biased_exponent == 0x7FF) return nullptr;  // zero, subnormal, inf, NaN
  const int binary_exponent = biased_exponent - 1023;                    // of the leading bit
  const int shift = 52 - binary_exponent;
  if (shift <= 0 || shift >= 128) return nullptr;
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);

  // floor(binary_exponent * log10(2)) is k or k - 1.
  int k = (binary_exponent * 78913) >> 18;
  if (k < -6 || 16 - k > kMaxScale) return nullptr;
  unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * PowerOfTen(16 - k);
  uint64_t digits = static_cast<uint64_t>(scaled >> shift);
  if (digits >= kBeyond17Digits) {
    ++k;
    scaled = static_cast<unsigned __int128>(mantissa) * PowerOfTen(16 - k);
    digits = static_cast<uint64_t>(scaled >> shift);
  }
  const unsigned __int128 remainder = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
  const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (digits & 1))) ++digits;
  if (digits == kBeyond17Digits) {
    digits = kLowest17Digits;
    ++k;
  }

  char text[kDigits];
  text[0] = static_cast<char>('0' + digits / kLowest17Digits);
  const uint64_t rest = digits % kLowest17Digits;
  WriteDigitPairs(rest / 100'000'000, text + 1, 8);
  WriteDigitPairs(rest % 100'000'000, text + 9, 8);
  if (negative) *out++ = '-';
  const bool fixed = k >= -4 && k < kDigits;
  // Digits before the point must stay; only fraction digits are dropped.
  const int kept_whole = fixed && k >= 0 ? k + 1 : 1;
  int count = kDigits;
  while (count > kept_whole && text[count - 1] == '0') --count;
  if (fixed && k < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -k - 1; ++i) *out++ = '0';
    std::memcpy(out, text, count);
    return out + count;
  }
  std::memcpy(out, text, kept_whole);
  out += kept_whole;
  if (count > kept_whole) {
    *out++ = '.';
    std::memcpy(out, text + kept_whole, count - kept_whole);
    out += count - kept_whole;
  }
  return fixed ? out : WriteExponent(k, out);
}

}  // namespace Qorn::mcp::internal
