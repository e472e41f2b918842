// The PNG encoder's checksums, CRC-32 over chunks and Adler-32 over the
// filtered rows, beside libdeflate's on the same bytes: a filtered row of a
// 1920-pixel RGB frame, and a megabyte as in a large image chunk.
#include <libdeflate.h>

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "mcp/viewers/png/internal/adler32.h"
#include "mcp/viewers/png/internal/crc32.h"

namespace {

using Qorn::mcp::png_internal::Adler32;
using Qorn::mcp::png_internal::Crc32;

// Generates one megabyte of random bytes from a fixed seed, once, and then copies the first size
// bytes into a static vector on every call. So size must not exceed 1 << 20, the largest argument
// below. Each call overwrites what the previous caller was given, which is why Run takes its
// reference once, before the timed loop.
const std::vector<uint8_t>& Bytes(size_t size) {
  static std::vector<uint8_t> bytes = [] {
    std::mt19937 random(9);
    std::vector<uint8_t> made(1 << 20);
    for (uint8_t& byte : made) byte = static_cast<uint8_t>(random());
    return made;
  }();
  static std::vector<uint8_t> sized;
  sized.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  return sized;
}

// Only the checksum call is timed, since the copy in Bytes happens before the loop. Bytes
// processed are iterations times size, so the 5761 and the 1 << 20 cases report comparable rates.
template <class Checksum>
void Run(benchmark::State& state, Checksum checksum) {
  const std::vector<uint8_t>& bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(checksum(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// CRC-32 starts from 0 and Adler-32 from 1 on both sides, so ours and libdeflate's run the same
// computation over the same bytes.
void BM_Crc32Ours(benchmark::State& state) {
  Run(state, [](const uint8_t* data, size_t size) { return Crc32(0, data, size); });
}
void BM_Crc32Libdeflate(benchmark::State& state) {
  Run(state, [](const uint8_t* data, size_t size) { return libdeflate_crc32(0, data, size); });
}
void BM_Adler32Ours(benchmark::State& state) {
  Run(state, [](const uint8_t* data, size_t size) { return Adler32(1, data, size); });
}
void BM_Adler32Libdeflate(benchmark::State& state) {
  Run(state, [](const uint8_t* data, size_t size) { return libdeflate_adler32(1, data, size); });
}

// The names follow "<what>/<who>", so bench_main pairs "BM_Crc32/ours/5761" with
// "BM_Crc32/libdeflate/5761" and prints their CPU-time ratio. 5761 is 1920 pixels times 3 bytes
// plus the row's one filter byte.
BENCHMARK(BM_Crc32Ours)->Name("BM_Crc32/ours")->Arg(5761)->Arg(1 << 20);
BENCHMARK(BM_Crc32Libdeflate)->Name("BM_Crc32/libdeflate")->Arg(5761)->Arg(1 << 20);
BENCHMARK(BM_Adler32Ours)->Name("BM_Adler32/ours")->Arg(5761)->Arg(1 << 20);
BENCHMARK(BM_Adler32Libdeflate)->Name("BM_Adler32/libdeflate")->Arg(5761)->Arg(1 << 20);

}  // namespace
