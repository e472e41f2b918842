/*
 * Builds deflate Huffman codes in two steps. LengthLimitedCodeLengths turns symbol weights into
 * code lengths capped at max_length using package-merge, and CanonicalCodes turns those lengths
 * into canonical codes, stored bit-reversed for the least-significant-first writer. Lengths must
 * be computed first and then passed on. Unused symbols get length 0 and code 0.
 */
#include "mcp/viewers/png/internal/huffman_code.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace Qorn::mcp::png_internal {
namespace {

struct Leaf {
  uint64_t weight;
  uint16_t symbol;
};

// Package-merge: every level's list holds the leaves merged with the pairs
// ("packages") of the level below; a leaf's code length is the number of
// levels in which it falls among the items the final selection reaches.
// Only the first 2n-2 items of a list can ever be reached, so lists are cut
// there.
void PackageMerge(const std::vector<Leaf>& leaves, unsigned max_length,
                  std::span<uint8_t> lengths) {
  const size_t n = leaves.size();
  // A code over n symbols selects 2n-2 items at the top level; e.g. 3 symbols need 4.
  const size_t needed = 2 * n - 2;
  std::vector<std::vector<bool>> is_leaf(max_length);
  std::vector<uint64_t> below;
  std::vector<uint64_t> level_weights;
  for (unsigned level = 0; level < max_length; ++level) {
    level_weights.clear();
    std::vector<bool>& flags = is_leaf[level];
    size_t leaf = 0;
    size_t package = 0;
    // Each package pairs two adjacent items of the level below's list, which is ascending; an odd
    // last item is left unpaired.
    const size_t packages = below.size() / 2;
    while (level_weights.size() < needed && (leaf < n || package < packages)) {
      const bool take_leaf =
          package == packages ||
          (leaf < n && leaves[leaf].weight <= below[2 * package] + below[2 * package + 1]);
      if (take_leaf) {
        level_weights.push_back(leaves[leaf++].weight);
      } else {
        level_weights.push_back(below[2 * package] + below[2 * package + 1]);
        ++package;
      }
      flags.push_back(take_leaf);
    }
    below.swap(level_weights);
  }

  // Walking down from the top level, the leaves among the first take items are the lightest
  // leaves_taken symbols, and each gains a bit. The packages among them expand to twice as many
  // items below. Example: weights 1,1,2 with limit 2 give a top list of three leaves and one
  // package, then two leaves below, so the lengths are 2,2,1.
  size_t take = needed;
  for (unsigned level = max_length; level-- > 0;) {
    const std::vector<bool>& flags = is_leaf[level];
    size_t leaves_taken = 0;
    for (size_t i = 0; i < take; ++i) leaves_taken += flags[i];
    for (size_t i = 0; i < leaves_taken; ++i) ++lengths[leaves[i].symbol];
    take = 2 * (take - leaves_taken);
  }
}

}  // namespace

void LengthLimitedCodeLengths(std::span<const uint32_t> weights, unsigned max_length,
                              std::span<uint8_t> lengths) {
  assert(weights.size() == lengths.size() && "one length per weight");
  assert(max_length >= 1 && max_length <= 15 && "deflate code lengths are 1..15");
  std::fill(lengths.begin(), lengths.end(), 0);

  std::vector<Leaf> leaves;
  for (size_t s = 0; s < weights.size(); ++s) {
    if (weights[s] != 0) leaves.push_back({weights[s], static_cast<uint16_t>(s)});
  }
  if (leaves.empty()) return;
  // A single used symbol still gets a 1-bit code, paired with a second symbol (symbol 1 if the
  // used one is 0, otherwise symbol 0), so the code is complete with two 1-bit entries.
  if (leaves.size() == 1) {
    if (weights.size() == 1) {
      lengths[0] = 1;
      return;
    }
    const uint16_t other = leaves[0].symbol == 0 ? 1 : 0;
    lengths[leaves[0].symbol] = 1;
    lengths[other] = 1;
    return;
  }
  // At most 2^max_length codes can be at most max_length bits long.
  assert(leaves.size() <= (size_t{1} << max_length) && "too many symbols for the length limit");
  // stable_sort keeps equal weights in symbol order, which makes the lengths deterministic.
  std::stable_sort(leaves.begin(), leaves.end(),
                   [](const Leaf& a, const Leaf& b) { return a.weight < b.weight; });
  PackageMerge(leaves, max_length, lengths);
}

void CanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
  assert(codes.size() == lengths.size() && "one code per length");
  uint16_t count_of_length[16] = {};
  for (uint8_t length : lengths) ++count_of_length[length];
  // Unused symbols were counted under length 0; clearing that count stops them from shifting the
  // first codes.
  count_of_length[0] = 0;

  uint16_t next_code[16] = {};
  uint16_t code = 0;
  for (unsigned length = 1; length < 16; ++length) {
    // Each length's first code is the previous length's first code plus that length's count,
    // doubled. For lengths 2,2,1: next_code[1]=0 and next_code[2]=2, so symbol 2 gets 0, symbol 0
    // gets 10 and symbol 1 gets 11.
    code = static_cast<uint16_t>((code + count_of_length[length - 1]) << 1);
    next_code[length] = code;
  }

  for (size_t s = 0; s < lengths.size(); ++s) {
    const unsigned length = lengths[s];
    if (length == 0) {
      codes[s] = 0;
      continue;
    }
    unsigned value = next_code[length]++;
    unsigned reversed = 0;
    // The code is reversed for the least-significant-first bit writer; e.g. 10 is stored as 01.
    for (unsigned bit = 0; bit < length; ++bit) {
      reversed = (reversed << 1) | (value & 1);
      value >>= 1;
    }
    codes[s] = static_cast<uint16_t>(reversed);
  }
}

}  // namespace Qorn::mcp::png_internal
