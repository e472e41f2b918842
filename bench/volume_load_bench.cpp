// Loading NRRD volumes of 10 MB to 1 GB through the ordinary loader: time
// and peak memory against file size, for 8-bit and float samples. The files
// are written once into the temporary directory and read from the page
// cache, so the figures are the loader's own cost.
//
// Counters: file_MB, peak_MB (the growth of the process's peak resident
// memory during the load) and peak_per_file_byte.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load_measure.h"
#include "tesk/io/data_formats.h"

namespace {

std::string VolumeFile(int64_t megabytes, bool floats) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tesk_load_bench_" + std::to_string(megabytes) + (floats ? "_float" : "_uchar") + ".nrrd"))
                               .string();
  const int64_t sampleBytes = floats ? 4 : 1;
  const int64_t nx = 512, ny = 512, nz = megabytes * (1 << 20) / (nx * ny * sampleBytes);
  const std::string header = std::string("NRRD0004\ntype: ") + (floats ? "float" : "uchar") +
                             "\ndimension: 3\nsizes: 512 512 " + std::to_string(nz) +
                             "\nendian: little\nencoding: raw\n\n";
  const uint64_t expected = header.size() + static_cast<uint64_t>(nx * ny * nz * sampleBytes);
  std::error_code code;
  if (std::filesystem::file_size(path, code) == expected) return path;
  std::ofstream file(path, std::ios::binary);
  file << header;
  std::vector<char> plane(static_cast<size_t>(nx * ny * sampleBytes));
  for (int64_t k = 0; k < nz; ++k) {
    for (int64_t i = 0; i < nx * ny; ++i) {
      const float value = static_cast<float>((i % nx + i / nx + k) % 256);
      if (floats) std::memcpy(&plane[static_cast<size_t>(i * 4)], &value, 4);
      else plane[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint8_t>(value));
    }
    file.write(plane.data(), static_cast<std::streamsize>(plane.size()));
  }
  return path;
}

void BM_LoadVolume(benchmark::State& state) {
  const int64_t megabytes = state.range(0);
  const bool floats = state.range(1) != 0;
  const std::string path = VolumeFile(megabytes, floats);
  if (!Qorn::io::LoadDataFile(path).error.empty()) std::abort();
  const int64_t peak = bench::MeasureLoads(state, path);
  state.SetLabel(floats ? "float samples" : "8-bit samples");
  state.counters["peak_per_file_byte"] =
      static_cast<double>(peak) / static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_LoadVolume)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->ArgNames({"MB", "float"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
