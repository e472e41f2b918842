// Base64 of PNG-sized payloads, written in place into a reused string,
// against a memcpy of the same output size: the floor any encoder can reach.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "mcp/viewers/base64.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 random(static_cast<unsigned>(size));
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Reads the text back, so a broken fast path cannot post a time.
bool DecodesTo(const std::string& text, const std::vector<uint8_t>& bytes) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> decoded;
  uint32_t bits = 0;
  int bit_count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) return false;
    bits = bits << 6 | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      decoded.push_back(static_cast<uint8_t>(bits >> bit_count));
    }
  }
  return text.size() == Qorn::mcp::Base64Length(bytes.size()) && decoded == bytes;
}

void BM_Base64(benchmark::State& state) {
  const std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(state.range(0)));
  std::string text;
  Qorn::mcp::AppendBase64(text, bytes);
  if (!DecodesTo(text, bytes)) {
    state.SkipWithError("the Base64 text does not decode to the bytes");
    return;
  }
  for (auto _ : state) {
    Qorn::mcp::WriteBase64(bytes, text.data());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_MemcpyOfTheOutputSize(benchmark::State& state) {
  const std::vector<uint8_t> source = RandomBytes(Qorn::mcp::Base64Length(state.range(0)));
  std::string text(source.size(), ' ');
  for (auto _ : state) {
    std::memcpy(text.data(), source.data(), source.size());
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Sizes of small, typical and large capture PNGs.
BENCHMARK(BM_Base64)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20)->Arg(8 << 20);
BENCHMARK(BM_MemcpyOfTheOutputSize)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20)->Arg(8 << 20);

}  // namespace
