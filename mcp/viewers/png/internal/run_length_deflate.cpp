#include "mcp/viewers/png/internal/run_length_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>


#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "mcp/viewers/png/internal/adler32.h"
#include "mcp/viewers/png/internal/bit_writer.h"
#include "mcp/viewers/png/internal/huffman_code.h"

namespace Qorn::mcp::png_internal {
namespace {

constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLengthSymbol = 257;
// Two codes of at most 13 bits and their summed length fit into 32 bits, so
// literals are looked up in pairs; two pairs fit into one flush of the bit
// writer.
constexpr unsigned kMaxCodeLength = 13;
constexpr unsigned kPairLengthBits = 5;
constexpr unsigned kMaxCodeLengthCodeLength = 7;
// Every 4th row is sampled, and at least kSampledRows rows are; more add
// time but hardly change the code.
constexpr uint32_t kSampleRowStep = 4;
constexpr uint32_t kSampledRows = 128;
constexpr uint8_t kUpFilter = 2;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
// Room for the unaligned loads of a 32-byte window past the end of a row.
constexpr size_t kRowPadding = 32;
// The shortest run worth leaving the literal path for. Dithered and noisy
// rows are full of one-pixel repeats; as 3..7-byte matches they would cost
// about what their literals cost, but entering the run loop at random spots
// costs far more than passing over them.
constexpr size_t kMinRun = 8;
// Filling the table of literal pairs costs about what looking up this many
// literals in pairs saves; the flat frames of a viewer have fewer.
constexpr uint64_t kLiteralsWorthPairs = 4 * 256 * 256;
// Positions the tokenizer looks at per step on the literal path: all whose
// run of kMinRun bytes lies within one 32-byte comparison.
constexpr size_t kWindow = 24;
static_assert(kWindow + kMinRun <= 32);
// Beyond the last byte: one 8-byte flush plus the end-of-block code.
constexpr size_t kSlack = 16;
// 290 code lengths of at most 14 bits each, 19 three-bit lengths, 17 bits.
constexpr size_t kHeaderRoom = 1024;

// Two distance codes of one bit: code 2 (distance 3) and code 3 (distance 4).
// Giving both a length keeps the distance code complete, which every inflater
// accepts; only the one for the image's pixel size is used.
constexpr uint8_t kDistanceCodeLengths[4] = {0, 0, 1, 1};

struct LengthSymbol {
  uint16_t symbol;
  uint8_t extra_bit_count;
  uint16_t extra_bits;
};

constexpr std::array<LengthSymbol, kMaxMatch + 1> MakeLengthSymbols() {
  constexpr uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthSymbol, kMaxMatch + 1> table{};
  for (unsigned length = kMinMatch; length <= kMaxMatch; ++length) {
    // 258 has a symbol of its own; 284 + 31 would also spell it but is
    // rejected by some inflaters.
    unsigned index = 28;
    if (length < kMaxMatch) {
      index = 0;
      while (index + 1 < 28 && kBase[index + 1] <= length) ++index;
    }
    table[length] = {static_cast<uint16_t>(kFirstLengthSymbol + index), kExtra[index],
                     static_cast<uint16_t>(length - kBase[index])};
  }
  return table;
}

constexpr std::array<LengthSymbol, kMaxMatch + 1> kLengthSymbols = MakeLengthSymbols();

unsigned ExtraBitsOfSymbol(unsigned symbol) {
  if (symbol < 265 || symbol == 285) return 0;
  return (symbol - 261) / 4;
}

// "Up" filter: each byte minus the byte above it; the first row has nothing
// above it and stays as it is.
void FilterRowUp(const uint8_t* row, const uint8_t* above, size_t size, uint8_t* dest) {
  if (above == nullptr) {
    std::memcpy(dest, row, size);
    return;
  }
  size_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= size; i += 16) {
    const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_sub_epi8(current, up));
  }
#endif
  for (; i < size; ++i) dest[i] = static_cast<uint8_t>(row[i] - above[i]);
}

// Bit i is set when byte `at + i` equals the byte one pixel before it, for
// the 32 bytes from `at` on. Reads up to 32 bytes past `at`.
template <unsigned kChannels>
uint32_t SameAsPixelBeforeMask(const uint8_t* filtered, size_t at) {
#ifdef __SSE2__
  const auto* here = reinterpret_cast<const __m128i*>(filtered + at);
  const auto* before = reinterpret_cast<const __m128i*>(filtered + at - kChannels);
  const __m128i low = _mm_cmpeq_epi8(_mm_loadu_si128(here), _mm_loadu_si128(before));
  const __m128i high = _mm_cmpeq_epi8(_mm_loadu_si128(here + 1), _mm_loadu_si128(before + 1));
  return static_cast<uint32_t>(_mm_movemask_epi8(low)) |
         static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
#else
  uint32_t mask = 0;
  for (size_t i = 0; i < 32; ++i) {
    mask |= uint32_t{filtered[at + i] == filtered[at + i - kChannels]} << i;
  }
  return mask;
#endif
}

// Bit i is set when a run of at least kMinRun bytes starts at `at + i`,
// for the kWindow positions from `at` on; runs must end by `end`.
template <unsigned kChannels>
uint32_t RunStarts(const uint8_t* filtered, size_t at, size_t end) {
  uint32_t same = SameAsPixelBeforeMask<kChannels>(filtered, at);
  if (end - at < 32) same &= (uint32_t{1} << (end - at)) - 1;
  // Doubling: bit i then says that the 2, 4 and finally 8 bytes from i repeat.
  static_assert(kMinRun == 8);
  uint32_t starts = same & same >> 1;
  starts &= starts >> 2;
  starts &= starts >> 4;
  return starts & ((uint32_t{1} << kWindow) - 1);
}

// How many bytes from `start` on equal the byte one pixel earlier, up to `end`.
// Reads up to 15 bytes past `end`.
template <unsigned kChannels>
size_t RunLength(const uint8_t* filtered, size_t start, size_t end) {
  size_t at = start;
#ifdef __SSE2__
  while (at < end) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + at));
    const __m128i before =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(filtered + at - kChannels));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
    if (same != 0xFFFF) {
      at += static_cast<size_t>(std::countr_one(same));
      break;
    }
    at += 16;
  }
  return std::min(at, end) - start;
#else
  while (at < end && filtered[at] == filtered[at - kChannels]) ++at;
  return at - start;
#endif
}

template <class Sink>
void SplitRunIntoMatches(size_t run, Sink& sink) {
  while (run > kMaxMatch) {
    // Never leave a remainder too short to be a match.
    const size_t length = run - kMaxMatch >= kMinMatch ? kMaxMatch : run - kMinMatch;
    sink.Match(length);
    run -= length;
  }
  sink.Match(run);
}

// Splits one filtered row (filter byte first) into literals and runs at a
// distance of one pixel. The row is scanned a window at a time; windows
// without the start of a long run join the literals gathered so far, which
// go out in one piece when a run starts or the row ends. So dithered and
// noisy rows stay on the literal path, and pass to it once per row rather
// than once per window.
template <unsigned kChannels, class Sink>
void TokenizeRow(const uint8_t* filtered, size_t size, Sink& sink) {
  size_t literals_from = 0;
  size_t at = std::min<size_t>(size, 1 + kChannels);
  while (at < size) {
    const size_t window = std::min(kWindow, size - at);
    const uint32_t starts = RunStarts<kChannels>(filtered, at, size);
    if (starts == 0) {
      at += window;
      continue;
    }
    at += static_cast<size_t>(std::countr_zero(starts));
    sink.Literals(filtered + literals_from, at - literals_from);
    const size_t run = RunLength<kChannels>(filtered, at, size);
    SplitRunIntoMatches(run, sink);
    at += run;
    literals_from = at;
  }
  if (literals_from < size) sink.Literals(filtered + literals_from, size - literals_from);
}

// Literal counts go to four tables in turn, so that a row of one repeated
// byte does not wait on the same counter for every byte.
struct SymbolCounter {
  uint32_t literal_counts[4][256] = {};
  uint32_t counts[RunLengthDeflate::kLiteralLengthSymbols] = {};

  void Literals(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      ++literal_counts[0][bytes[i]];
      ++literal_counts[1][bytes[i + 1]];
      ++literal_counts[2][bytes[i + 2]];
      ++literal_counts[3][bytes[i + 3]];
    }
    for (; i < count; ++i) ++literal_counts[0][bytes[i]];
  }
  void Match(size_t length) { ++counts[kLengthSymbols[length].symbol]; }

  // Folds the literal tables into `counts`.
  void Total() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      counts[byte] += literal_counts[0][byte] + literal_counts[1][byte] +
                      literal_counts[2][byte] + literal_counts[3][byte];
    }
  }
};

struct Code {
  uint16_t bits;
  uint8_t length;
};

// A whole match: length code, its extra bits and the distance code.
struct MatchCode {
  uint32_t bits;
  uint32_t length;
};

// The codes of every pair of literals, the first byte's code in the low
// bits: the pair's bits above kPairLengthBits, their length below.
std::unique_ptr<uint32_t[]> MakeLiteralPairs(const Code* literals) {
  auto pairs = std::make_unique_for_overwrite<uint32_t[]>(256 * 256);
  for (unsigned second = 0; second < 256; ++second) {
    const Code& b = literals[second];
    for (unsigned first = 0; first < 256; ++first) {
      const Code& a = literals[first];
      const uint32_t bits = a.bits | uint32_t{b.bits} << a.length;
      pairs[second << 8 | first] = bits << kPairLengthBits | (a.length + b.length);
    }
  }
  return pairs;
}

// literal_pairs: the table of MakeLiteralPairs, or null to look literals up
// one at a time.
class SymbolWriter {
 public:
  SymbolWriter(BitWriter& writer, const Code* literals, const uint32_t* literal_pairs,
               const MatchCode* matches)
      : writer_(writer), literals_(literals), literal_pairs_(literal_pairs), matches_(matches) {}

  // Eight literals go out in one flush when their codes fit into 56 bits, as
  // the short codes of dithered and noisy rows do; else in two of four.
  void Literals(const uint8_t* bytes, size_t count) {
    // A copy the compiler can keep in registers: the writer's stores go
    // through a byte pointer, which might alias the writer itself and would
    // send its state through memory for every pair.
    BitWriter writer = writer_;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const Bits low = FourLiterals(bytes + i);
      const Bits high = FourLiterals(bytes + i + 4);
      if (low.count + high.count <= 56) {
        writer.PutAndFlushShort(low.bits | high.bits << low.count, low.count + high.count);
      } else {
        writer.PutAndFlushShort(low.bits, low.count);
        writer.PutAndFlushShort(high.bits, high.count);
      }
    }
    for (; i + 4 <= count; i += 4) {
      const Bits four = FourLiterals(bytes + i);
      writer.PutAndFlushShort(four.bits, four.count);
    }
    for (; i < count; ++i) writer.PutAndFlush(literals_[bytes[i]].bits, literals_[bytes[i]].length);
    writer_ = writer;
  }

  void Match(size_t length) {
    writer_.PutAndFlush(matches_[length].bits, matches_[length].length);
  }

 private:
  struct Bits {
    uint64_t bits;
    unsigned count;
  };

  // At most 4 * kMaxCodeLength = 52 bits.
  Bits FourLiterals(const uint8_t* bytes) const {
    if (literal_pairs_ == nullptr) {
      const Code& a = literals_[bytes[0]];
      const Code& b = literals_[bytes[1]];
      const Code& c = literals_[bytes[2]];
      const Code& d = literals_[bytes[3]];
      const unsigned ab = a.length + b.length;
      const unsigned abc = ab + c.length;
      return {uint64_t{a.bits} | uint64_t{b.bits} << a.length | uint64_t{c.bits} << ab |
                  uint64_t{d.bits} << abc,
              abc + d.length};
    }
    constexpr uint32_t kLengthMask = (1u << kPairLengthBits) - 1;
    const uint32_t first = literal_pairs_[bytes[0] | bytes[1] << 8];
    const uint32_t second = literal_pairs_[bytes[2] | bytes[3] << 8];
    const unsigned first_count = first & kLengthMask;
    return {uint64_t{first >> kPairLengthBits} | uint64_t{second >> kPairLengthBits} << first_count,
            first_count + (second & kLengthMask)};
  }

  BitWriter& writer_;
  const Code* literals_;
  const uint32_t* literal_pairs_;
  const MatchCode* matches_;
};

struct CodeLengthItem {
  uint8_t symbol;
  uint8_t extra_bits;
};

constexpr unsigned kCodeLengthSymbols = 19;
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

unsigned ExtraBitCountOfCodeLengthSymbol(unsigned symbol) {
  switch (symbol) {
    case 16: return 2;
    case 17: return 3;
    case 18: return 7;
    default: return 0;
  }
}

// Run-length form of the code lengths: 16 repeats the previous length 3..6
// times, 17 and 18 give 3..10 and 11..138 zeros.
std::vector<CodeLengthItem> RunLengthCodeLengths(const uint8_t* lengths, size_t count) {
  std::vector<CodeLengthItem> items;
  size_t i = 0;
  while (i < count) {
    const uint8_t value = lengths[i];
    size_t run = 1;
    while (i + run < count && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      while (run >= 11) {
        const size_t n = std::min<size_t>(run, 138);
        items.push_back({18, static_cast<uint8_t>(n - 11)});
        run -= n;
      }
      if (run >= 3) {
        items.push_back({17, static_cast<uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      items.push_back({value, 0});
      --run;
      while (run >= 3) {
        const size_t n = std::min<size_t>(run, 6);
        items.push_back({16, static_cast<uint8_t>(n - 3)});
        run -= n;
      }
    }
    for (; run > 0; --run) items.push_back({value, 0});
  }
  return items;
}

void WriteBlockHeader(BitWriter& writer, const uint8_t* literal_lengths) {
  constexpr size_t kDistanceCodes = sizeof kDistanceCodeLengths;
  uint8_t all_lengths[RunLengthDeflate::kLiteralLengthSymbols + kDistanceCodes];
  std::memcpy(all_lengths, literal_lengths, RunLengthDeflate::kLiteralLengthSymbols);
  std::memcpy(all_lengths + RunLengthDeflate::kLiteralLengthSymbols, kDistanceCodeLengths,
              kDistanceCodes);
  const std::vector<CodeLengthItem> items = RunLengthCodeLengths(all_lengths, sizeof all_lengths);

  uint32_t counts[kCodeLengthSymbols] = {};
  for (const CodeLengthItem& item : items) ++counts[item.symbol];
  uint8_t lengths[kCodeLengthSymbols];
  uint16_t codes[kCodeLengthSymbols];
  LengthLimitedCodeLengths(counts, kMaxCodeLengthCodeLength, lengths);
  CanonicalCodes(lengths, codes);

  unsigned sent_lengths = kCodeLengthSymbols;
  while (sent_lengths > 4 && lengths[kCodeLengthOrder[sent_lengths - 1]] == 0) --sent_lengths;

  writer.PutAndFlush(1, 1);  // final block
  writer.PutAndFlush(2, 2);  // dynamic Huffman codes
  writer.PutAndFlush(RunLengthDeflate::kLiteralLengthSymbols - 257, 5);
  writer.PutAndFlush(kDistanceCodes - 1, 5);
  writer.PutAndFlush(sent_lengths - 4, 4);
  for (unsigned i = 0; i < sent_lengths; ++i) {
    writer.PutAndFlush(lengths[kCodeLengthOrder[i]], 3);
  }
  for (const CodeLengthItem& item : items) {
    writer.PutAndFlush(codes[item.symbol], lengths[item.symbol]);
    writer.PutAndFlush(item.extra_bits, ExtraBitCountOfCodeLengthSymbol(item.symbol));
  }
}

}  // namespace

RunLengthDeflate::RunLengthDeflate(const uint8_t* pixels, uint32_t width, uint32_t height,
                                   uint32_t channels)
    : pixels_(pixels),
      height_(height),
      channels_(channels),
      row_bytes_(size_t{width} * channels) {
  assert((channels == 3 || channels == 4) && "3 or 4 channels");
  if (channels == 3) {
    Sample<3>();
  } else {
    Sample<4>();
  }
}

template <unsigned kChannels>
void RunLengthDeflate::Sample() {
  const size_t filtered_size = 1 + row_bytes_;
  std::vector<uint8_t> filtered(filtered_size + kRowPadding);
  filtered[0] = kUpFilter;
  SymbolCounter counter;
  uint64_t sampled_rows = 0;
  const uint32_t step = std::max(kSampleRowStep, height_ / kSampledRows);
  for (uint32_t y = 0; y < height_; y += step) {
    const uint8_t* row = pixels_ + y * row_bytes_;
    FilterRowUp(row, y == 0 ? nullptr : row - row_bytes_, row_bytes_, filtered.data() + 1);
    TokenizeRow<kChannels>(filtered.data(), filtered_size, counter);
    ++sampled_rows;
  }
  counter.Total();
  ++counter.counts[kEndOfBlock];

  uint32_t weights[kLiteralLengthSymbols];
  for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) weights[s] = counter.counts[s] + 1;
  LengthLimitedCodeLengths(weights, kMaxCodeLength, code_lengths_);

  uint64_t sampled_bits = 0;
  for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) {
    // Every match also carries its one-bit distance code.
    const unsigned match_bits = s >= kFirstLengthSymbol ? ExtraBitsOfSymbol(s) + 1 : 0;
    sampled_bits += uint64_t{counter.counts[s]} * (code_lengths_[s] + match_bits);
  }
  // In floating point: bits times rows can pass 2^64 for very tall images.
  const double estimated_bits = static_cast<double>(sampled_bits) * height_ / sampled_rows;
  estimated_bytes_ = static_cast<uint64_t>(estimated_bits / 8) + kHeaderRoom / 4;
  uint64_t sampled_literals = 0;
  for (unsigned byte = 0; byte < 256; ++byte) sampled_literals += counter.counts[byte];
  estimated_literals_ =
      static_cast<uint64_t>(static_cast<double>(sampled_literals) * height_ / sampled_rows);
}

size_t RunLengthDeflate::Write(std::vector<uint8_t>& out, size_t offset, size_t limit,
                               uint32_t* adler) const {
  return channels_ == 3 ? WriteRows<3>(out, offset, limit, adler)
                        : WriteRows<4>(out, offset, limit, adler);
}

template <unsigned kChannels>
size_t RunLengthDeflate::WriteRows(std::vector<uint8_t>& out, size_t offset, size_t limit,
                                   uint32_t* adler) const {
  uint16_t literal_codes[kLiteralLengthSymbols];
  CanonicalCodes(code_lengths_, literal_codes);
  Code literals[kLiteralLengthSymbols];
  for (unsigned s = 0; s < kLiteralLengthSymbols; ++s) {
    literals[s] = {literal_codes[s], code_lengths_[s]};
  }
  const uint32_t distance_bit = kChannels == 3 ? 0 : 1;
  MatchCode matches[kMaxMatch + 1] = {};
  for (size_t length = kMinMatch; length <= kMaxMatch; ++length) {
    const LengthSymbol& symbol = kLengthSymbols[length];
    const Code& code = literals[symbol.symbol];
    matches[length] = {
        code.bits | uint32_t{symbol.extra_bits} << code.length |
            distance_bit << (code.length + symbol.extra_bit_count),
        uint32_t{code.length} + symbol.extra_bit_count + 1};
  }

  const size_t filtered_size = 1 + row_bytes_;
  const size_t row_worst = (filtered_size * kMaxCodeLength + 7) / 8 + kSlack;
  if (out.size() < offset + kHeaderRoom + row_worst) out.resize(offset + kHeaderRoom + row_worst);
  BitWriter writer(out.data() + offset);
  WriteBlockHeader(writer, code_lengths_);

  std::vector<uint8_t> filtered(filtered_size + kRowPadding);
  filtered[0] = kUpFilter;
  const std::unique_ptr<uint32_t[]> literal_pairs =
      estimated_literals_ >= kLiteralsWorthPairs ? MakeLiteralPairs(literals) : nullptr;
  SymbolWriter symbols(writer, literals, literal_pairs.get(), matches);
  for (uint32_t y = 0; y < height_; ++y) {
    const size_t at = static_cast<size_t>(writer.position() - out.data());
    if (at - offset > limit) return 0;
    if (out.size() - at < row_worst) {
      const size_t grown = std::max(at + row_worst, out.size() + out.size() / 2);
      out.resize(std::min(grown, offset + limit + row_worst));
      writer.Rebase(out.data() + at);
    }
    const uint8_t* row = pixels_ + y * row_bytes_;
    FilterRowUp(row, y == 0 ? nullptr : row - row_bytes_, row_bytes_, filtered.data() + 1);
    *adler = Adler32(*adler, filtered.data(), filtered_size);
    TokenizeRow<kChannels>(filtered.data(), filtered_size, symbols);
  }
  writer.PutAndFlush(literals[kEndOfBlock].bits, literals[kEndOfBlock].length);
  const size_t end = static_cast<size_t>(writer.Finish() - out.data());
  return end - offset > limit ? 0 : end;
}

}  // namespace Qorn::mcp::png_internal
