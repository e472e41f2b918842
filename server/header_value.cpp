/*
 * Unwraps header values of the form "=?base64?…?=": DecodeHeaderValue checks both markers and
 * hands the text between them to DecodeBase64, which maps each character through SextetOf and
 * packs the six-bit groups into bytes.
 */
#include "server/header_value.h"

namespace tesk::server {
namespace {

constexpr char kPrefix[] = "=?base64?";
constexpr char kSuffix[] = "?=";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Padding is optional, since some encoders drop it; a length that leaves a
// single character in the last group cannot come from any encoder.
std::optional<std::string> DecodeBase64(std::string text) {
  // Padding is stripped only when the length is a multiple of four. So "QQ==" becomes "QQ", while
  // "QQ=" keeps its '=' and fails in SextetOf.
  if (text.size() % 4 == 0) {
    for (int pad = 0; pad < 2 && !text.empty() && text.back() == '='; ++pad) text.pop_back();
  }
  if (text.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  unsigned bits = 0;
  int bit_count = 0;
  for (char c : text) {
    const int sextet = SextetOf(c);
    if (sextet < 0) return std::nullopt;
    // Each whole byte is taken from the top of the pending bits, and leftover bits at the end are
    // dropped; for example, "QQ" yields one byte and four unused bits.
    bits = (bits << 6) | static_cast<unsigned>(sextet);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> DecodeHeaderValue(const std::string& value) {
  const std::string prefix = kPrefix;
  const std::string suffix = kSuffix;
  const bool wrapped = value.size() >= prefix.size() + suffix.size() &&
                       value.compare(0, prefix.size(), prefix) == 0 &&
                       value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
  if (!wrapped) return value;
  return DecodeBase64(value.substr(prefix.size(), value.size() - prefix.size() - suffix.size()));
}

}  // namespace tesk::server
