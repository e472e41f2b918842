#include "tesk/io/raw_samples.h"

#include <cstring>
#include <span>

namespace Qorn::io {
namespace {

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

bool ReadRawSamples(ByteSource& source, std::uint64_t offset, bool swap, data::SampleArray& samples, std::string& error) {
  if (!source.readAt(offset, std::span(samples.bytes(), samples.byteSize()), error)) return false;
  if (swap) SwapSampleBytes(samples);
  return true;
}

void SwapSampleBytes(data::SampleArray& samples) {
  switch (data::SizeOf(samples.type())) {
    case 2: SwapWords<std::uint16_t>(samples.bytes(), samples.size()); break;
    case 4: SwapWords<std::uint32_t>(samples.bytes(), samples.size()); break;
    case 8: SwapWords<std::uint64_t>(samples.bytes(), samples.size()); break;
    default: break;
  }
}

}  // namespace Qorn::io
