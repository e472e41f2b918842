/*
 * Checks the base64 encoder three ways: against the standard test vectors, against a bit-by-bit
 * reference at every length up to 300 and across all byte values, and through the writer that
 * fills a gap already sized in a buffer. Bytes and Encode wrap a string or byte list so that each
 * check compares whole strings.
 */
#include "mcp/viewers/base64.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Qorn::mcp {
namespace {

// A view of the string's bytes without a copy; the string must outlive it.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Encode(std::span<const uint8_t> bytes) {
  std::string text;
  AppendBase64(text, bytes);
  return text;
}

// Bit by bit, as the format defines it: six bits per character, zero bits
// filling the last character, '=' filling the group.
std::string Reference(const std::vector<uint8_t>& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  const size_t bits = bytes.size() * 8;
  // Example: 'f' is 0x66, eight bits. Bits 0-5 give 25, 'Z'; bits 6-7 plus four zero bits give 32,
  // 'g'; padding then makes 'Zg=='.
  for (size_t bit = 0; bit < bits; bit += 6) {
    unsigned value = 0;
    for (size_t b = bit; b < bit + 6; ++b) {
      const unsigned set = b < bits ? (bytes[b / 8] >> (7 - b % 8)) & 1 : 0;
      value = value << 1 | set;
    }
    text += kAlphabet[value];
  }
  while (text.size() % 4 != 0) text += '=';
  return text;
}

TEST(Base64Test, StandardTestVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } kCases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Encode(Bytes(c.bytes)), c.text);
  }
}

// Long inputs take the wide path and short ones, and every tail, the
// narrow one; each length mod 3 and every byte value in every position.
TEST(Base64Test, MatchesTheDefinitionAtEveryLength) {
  std::mt19937 random(42);
  std::vector<uint8_t> bytes;
  for (size_t length = 0; length <= 300; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(Encode(bytes), Reference(bytes));
    // The byte is added after the check, so the empty input is covered first.
    bytes.push_back(static_cast<uint8_t>(random()));
  }
  std::vector<uint8_t> every_value;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) every_value.push_back(static_cast<uint8_t>(value));
    EXPECT_EQ(Encode(every_value), Reference(every_value));
    // The extra byte shifts each round's length to 256, 513 and 770, which leave remainders 1, 0
    // and 2 when divided by 3.
    every_value.push_back(0xFF);
  }
}

TEST(Base64Test, WritesExactlyItsLengthInPlace) {
  const std::string bytes = "any carnal pleasure, and more of it";
  for (size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string prefix = bytes.substr(0, length);
    const std::string expected = Encode(Bytes(prefix));
    ASSERT_EQ(expected.size(), Base64Length(length));

    // The gap of '#' sits after the 9 characters of '{"data":"', so writing too few or too many
    // characters shows up in the comparison below.
    std::string text = "{\"data\":\"" + std::string(Base64Length(length), '#') + "\"}";
    char* end = WriteBase64(Bytes(prefix), text.data() + 9);
    EXPECT_EQ(end, text.data() + 9 + Base64Length(length));
    EXPECT_EQ(text, "{\"data\":\"" + expected + "\"}");

    std::string appended = "data:";
    AppendBase64(appended, Bytes(prefix));
    EXPECT_EQ(appended, "data:" + expected);
  }
}

}  // namespace
}  // namespace Qorn::mcp
