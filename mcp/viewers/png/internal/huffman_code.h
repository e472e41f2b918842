#pragma once

#include <cstdint>
#include <span>

namespace Qorn::mcp::png_internal {

// Code lengths of an optimal prefix code whose lengths do not exceed
// max_length (1..15), for the given symbol weights. Symbols of weight 0 get
// length 0. The code is always complete: when only one symbol has weight, a
// second symbol gets length 1 beside it, because inflaters reject incomplete
// code-length codes. All lengths are 0 when no symbol has weight.
// Requires lengths.size() == weights.size() and at most 2^max_length weighted
// symbols.
void LengthLimitedCodeLengths(std::span<const uint32_t> weights, unsigned max_length,
                              std::span<uint8_t> lengths);

// The canonical deflate codes for the given lengths, bit-reversed so that they
// can be written least significant bit first. Symbols of length 0 get 0.
// Requires codes.size() == lengths.size() and lengths of at most 15.
void CanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

}  // namespace Qorn::mcp::png_internal
