#include "tesk/io/raw_samples.h"

#include <algorithm>
#include <cstring>

#include "tesk/core/work_monitor.h"

namespace Qorn::io {
namespace {

// A reordered volume passes through a piece of a thirty-second of its bytes,
// within these bounds: small beside the volume, big enough that each read
// costs what its bytes cost and that a piece holds many of the file's
// slices, whose samples lie side by side in the grid when the file's
// slices run along the grid's rows; small enough that even inflating one
// takes well under a tenth of a second between progress reports.
constexpr std::size_t kLeastPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kMostPieceBytes = std::size_t{16} << 20;

std::uint16_t Swapped(std::uint16_t word) { return __builtin_bswap16(word); }
std::uint32_t Swapped(std::uint32_t word) { return __builtin_bswap32(word); }
std::uint64_t Swapped(std::uint64_t word) { return __builtin_bswap64(word); }

template <class Word>
void SwapWords(std::byte* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    Word word;
    std::memcpy(&word, bytes + i * sizeof word, sizeof word);
    word = Swapped(word);
    std::memcpy(bytes + i * sizeof word, &word, sizeof word);
  }
}

}  // namespace

bool ReadPlacedSamples(GridPlacement& placement, data::SampleArray& samples, bool swap, const ReadPiece& read,
                       std::uint64_t& got, std::string& error) {
  got = 0;
  const std::span<std::byte> all(samples.bytes(), samples.byteSize());
  if (placement.inFileOrder()) {
    std::size_t allGot = 0;
    if (!read(all, allGot, error)) return false;
    got = allGot;
    if (swap) SwapSampleBytes(all.first(allGot - allGot % data::SizeOf(samples.type())), samples.type());
    return true;
  }
  const std::size_t sampleBytes = data::SizeOf(samples.type());
  const std::size_t pieceBytes = std::clamp(all.size() / 32, kLeastPieceBytes, kMostPieceBytes);
  data::SampleArray piece(samples.type(), std::min(samples.size(), pieceBytes / sampleBytes));
  // The pieces' reads would each start their step again: this one step
  // speaks for them all.
  WorkTracker tracker(all.size(), "reading the samples");
  while (got < all.size()) {
    tracker.check();
    const std::span<std::byte> into(piece.bytes(), std::min<std::uint64_t>(piece.byteSize(), all.size() - got));
    std::size_t pieceGot = 0;
    {
      WorkScope quiet(nullptr);
      if (!read(into, pieceGot, error)) return false;
    }
    const std::span<std::byte> whole = into.first(pieceGot - pieceGot % sampleBytes);
    if (swap) SwapSampleBytes(whole, samples.type());
    placement.put(whole);
    got += pieceGot;
    tracker.advance(pieceGot);
    if (pieceGot < into.size()) break;
  }
  return true;
}

void SwapSampleBytes(data::SampleArray& samples) {
  SwapSampleBytes(std::span(samples.bytes(), samples.byteSize()), samples.type());
}

void SwapSampleBytes(std::span<std::byte> bytes, data::SampleType type) {
  switch (data::SizeOf(type)) {
    case 2: SwapWords<std::uint16_t>(bytes.data(), bytes.size() / 2); break;
    case 4: SwapWords<std::uint32_t>(bytes.data(), bytes.size() / 4); break;
    case 8: SwapWords<std::uint64_t>(bytes.data(), bytes.size() / 8); break;
    default: break;
  }
}

}  // namespace Qorn::io
