#include "mcp/viewers/png/internal/run_length_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>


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
constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kMaxCodeLengthCodeLength = 7;
constexpr unsigned kSampleRowStep = 4;
constexpr uint8_t kUpFilter = 2;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
// Room for unaligned 16-byte loads past the end of a filtered row.
constexpr size_t kRowPadding = 16;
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

// Reads 4 bytes, so a 3-byte pixel needs one readable byte after it.
template <unsigned kChannels>
bool SameAsPixelBefore(const uint8_t* at) {
  uint32_t here;
  uint32_t before;
  std::memcpy(&here, at, 4);
  std::memcpy(&before, at - kChannels, 4);
  if constexpr (kChannels == 4) return here == before;
  constexpr uint32_t kFirstThreeBytes =
      std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
  return ((here ^ before) & kFirstThreeBytes) == 0;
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

// Splits one filtered row (filter byte first) into literals and runs. A run
// is looked for only where a whole pixel repeats the one before it, which
// keeps the literal path cheap; the run itself is then extended bytewise.
template <unsigned kChannels, class Sink>
void TokenizeRow(const uint8_t* filtered, size_t size, Sink& sink) {
  const size_t head = std::min<size_t>(size, 1 + kChannels);
  for (size_t i = 0; i < head; ++i) sink.Literal(filtered[i]);
  size_t at = head;
  while (at + kChannels <= size) {
    if (SameAsPixelBefore<kChannels>(filtered + at)) {
      const size_t run = RunLength<kChannels>(filtered, at, size);
      SplitRunIntoMatches(run, sink);
      at += run;
    } else {
      sink.Pixel(filtered + at);
      at += kChannels;
    }
  }
  for (; at < size; ++at) sink.Literal(filtered[at]);
}

template <unsigned kChannels>
struct SymbolCounter {
  uint32_t counts[RunLengthDeflate::kLiteralLengthSymbols] = {};

  void Literal(uint8_t byte) { ++counts[byte]; }
  void Pixel(const uint8_t* pixel) {
    for (unsigned c = 0; c < kChannels; ++c) ++counts[pixel[c]];
  }
  void Match(size_t length) { ++counts[kLengthSymbols[length].symbol]; }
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

template <unsigned kChannels>
class SymbolWriter {
 public:
  SymbolWriter(BitWriter& writer, const Code* literals, const MatchCode* matches)
      : writer_(writer), literals_(literals), matches_(matches) {}

  void Literal(uint8_t byte) { writer_.PutAndFlush(literals_[byte].bits, literals_[byte].length); }

  // At most 15 bits per literal and 7 pending after a flush: three literals
  // fit into one flush, four do not.
  void Pixel(const uint8_t* pixel) {
    const Code& a = literals_[pixel[0]];
    const Code& b = literals_[pixel[1]];
    const Code& c = literals_[pixel[2]];
    if constexpr (kChannels == 3) {
      writer_.PutAndFlush(uint64_t{a.bits} | uint64_t{b.bits} << a.length |
                              uint64_t{c.bits} << (a.length + b.length),
                          a.length + b.length + c.length);
    } else {
      const Code& d = literals_[pixel[3]];
      writer_.PutAndFlush(uint64_t{a.bits} | uint64_t{b.bits} << a.length, a.length + b.length);
      writer_.PutAndFlush(uint64_t{c.bits} | uint64_t{d.bits} << c.length, c.length + d.length);
    }
  }

  void Match(size_t length) {
    writer_.PutAndFlush(matches_[length].bits, matches_[length].length);
  }

 private:
  BitWriter& writer_;
  const Code* literals_;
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
  SymbolCounter<kChannels> counter;
  uint64_t sampled_rows = 0;
  for (uint32_t y = 0; y < height_; y += kSampleRowStep) {
    const uint8_t* row = pixels_ + y * row_bytes_;
    FilterRowUp(row, y == 0 ? nullptr : row - row_bytes_, row_bytes_, filtered.data() + 1);
    TokenizeRow<kChannels>(filtered.data(), filtered_size, counter);
    ++sampled_rows;
  }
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
  SymbolWriter<kChannels> symbols(writer, literals, matches);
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
