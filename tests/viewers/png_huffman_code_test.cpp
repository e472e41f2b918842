#include "mcp/viewers/png/internal/huffman_code.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Qorn::mcp::png_internal {
namespace {

std::vector<uint8_t> Lengths(const std::vector<uint32_t>& weights, unsigned max_length) {
  std::vector<uint8_t> lengths(weights.size(), 99);
  LengthLimitedCodeLengths(weights, max_length, lengths);
  return lengths;
}

// Sum of 2^-length over the used symbols, scaled by 2^15: 32768 is complete.
uint32_t KraftSum(const std::vector<uint8_t>& lengths) {
  uint32_t sum = 0;
  for (uint8_t length : lengths) {
    if (length != 0) sum += 1u << (15 - length);
  }
  return sum;
}

TEST(HuffmanCodeTest, OptimalLengthsForSmallAlphabets) {
  const struct {
    std::vector<uint32_t> weights;
    unsigned max_length;
    std::vector<uint8_t> lengths;
  } kCases[] = {
      {{1, 1, 2, 4}, 15, {3, 3, 2, 1}},
      {{5, 0, 5}, 15, {1, 0, 1}},
      {{1, 1, 1, 1}, 15, {2, 2, 2, 2}},
      {{10, 1, 0, 1, 3}, 15, {1, 3, 0, 3, 2}},
      // Unlimited this would be 1,2,3,4,5,5.
      {{32, 16, 8, 4, 2, 1}, 3, {2, 2, 3, 3, 3, 3}},
      {{0, 0, 0}, 15, {0, 0, 0}},
      // One used symbol still makes a complete code, with a partner.
      {{0, 7, 0}, 15, {1, 1, 0}},
      {{7, 0, 0}, 15, {1, 1, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.weights));
    EXPECT_EQ(Lengths(c.weights, c.max_length), c.lengths);
  }
}

// Fibonacci weights make the deepest unlimited trees (29 levels for 30
// symbols); the skewed set is the literal alphabet of a mostly flat image.
TEST(HuffmanCodeTest, LimitKeepsTheCodeCompleteAndOrdered) {
  std::vector<uint32_t> fibonacci = {1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  std::vector<uint32_t> skewed(286, 1);
  skewed[0] = 2000000;
  skewed[257] = 50000;

  const struct {
    const char* name;
    const std::vector<uint32_t>& weights;
    unsigned max_length;
  } kCases[] = {{"fibonacci", fibonacci, 5}, {"fibonacci", fibonacci, 7},
                {"fibonacci", fibonacci, 15}, {"skewed", skewed, 9},
                {"skewed", skewed, 15}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.max_length));
    const std::vector<uint8_t> lengths = Lengths(c.weights, c.max_length);
    EXPECT_EQ(KraftSum(lengths), 32768u);
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), c.max_length);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 0), 0);
    for (size_t a = 0; a < c.weights.size(); ++a) {
      for (size_t b = 0; b < c.weights.size(); ++b) {
        if (c.weights[a] > c.weights[b]) {
          EXPECT_LE(lengths[a], lengths[b]);
        }
      }
    }
  }
  EXPECT_EQ(Lengths(fibonacci, 7)[0], 7);
}

// The example code of the deflate format: lengths (3,3,3,3,3,2,4,4) give
// 010 011 100 101 110 00 1110 1111, written here least significant bit first.
TEST(HuffmanCodeTest, CanonicalCodesAreReversedForWriting) {
  const std::vector<uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4, 0};
  std::vector<uint16_t> codes(lengths.size(), 0xFFFF);
  CanonicalCodes(lengths, codes);
  const std::vector<uint16_t> expected = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111, 0};
  EXPECT_EQ(codes, expected);
}

}  // namespace
}  // namespace Qorn::mcp::png_internal
