// Loading NRRD volumes of 10 MB to 1 GB of samples through the ordinary
// loader: time and peak memory against size, for 8-bit, 16-bit and float
// samples, raw and gzip. Beside each, its peer on the same file: a plain
// read() of the same bytes into an array already in memory (page-cache
// speed) for raw files, zlib's own inflate into one for gzip files. The
// loader's figures include making the volume's fresh array; the peers' do
// not. The files are written once into the temporary directory, read from
// the page cache, and removed when the run ends. Reordered files are stored
// as sagittal series often are: their first axis runs down the head, their
// last from left to right, so every sample goes elsewhere in the grid than
// in the file.
//
// Counters: file_MB, samples_MB, peak_MB (the growth of the process's peak
// resident memory during the load) and peak_per_sample_byte; bytes per
// second are of samples.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bench/load_measure.h"
#include "tesk/data/sample_array.h"
#include "tesk/io/data_formats.h"

namespace {

struct SampleKind {
  const char* nrrdType;
  int64_t bytes;
};
constexpr SampleKind kKinds[] = {{"uchar", 1}, {"short", 2}, {"float", 4}};

struct VolumeFile {
  std::string path;
  int64_t headerBytes = 0;
  int64_t sampleBytes = 0;
};

// The files this run wrote, removed when it ends.
std::set<std::string>& Written() {
  static std::set<std::string> written;
  return written;
}

void RemoveWritten() {
  std::error_code code;
  for (const std::string& path : Written()) std::filesystem::remove(path, code);
}

// Smooth ramps with a few bits of noise, which gzip shrinks about as much
// as it shrinks scans.
void FillPlane(std::vector<char>& plane, int64_t nx, int64_t ny, int64_t k, const SampleKind& kind) {
  uint32_t noise = static_cast<uint32_t>(k) * 2654435761u + 1;
  for (int64_t i = 0; i < nx * ny; ++i) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const int value = static_cast<int>((i % nx / 4 + i / nx / 4 + k + (noise & 7)) % 256);
    char* at = &plane[static_cast<size_t>(i * kind.bytes)];
    if (kind.bytes == 1) *at = static_cast<char>(value);
    else if (kind.bytes == 2) {
      const auto sample = static_cast<int16_t>(value * 16 - 1000);
      std::memcpy(at, &sample, 2);
    } else {
      const float sample = static_cast<float>(value) * 0.5f;
      std::memcpy(at, &sample, 4);
    }
  }
}

VolumeFile MakeVolume(int64_t megabytes, const SampleKind& kind, bool gzip, bool reordered) {
  VolumeFile volume;
  volume.path = (std::filesystem::temp_directory_path() /
                 ("tesk_volume_load_bench_" + std::to_string(megabytes) + "_" + kind.nrrdType + (gzip ? "_gz" : "") +
                  (reordered ? "_sagittal" : "") + ".nrrd"))
                    .string();
  const int64_t nx = 512, ny = 512, nz = megabytes * (1 << 20) / (nx * ny * kind.bytes);
  volume.sampleBytes = nx * ny * nz * kind.bytes;
  const std::string header = std::string("NRRD0004\ntype: ") + kind.nrrdType + "\ndimension: 3\nsizes: 512 512 " +
                             std::to_string(nz) + (reordered ? "\nspace directions: (0,0,-1) (0,1,0) (1,0,0)" : "") +
                             "\nendian: little\nencoding: " + (gzip ? "gzip" : "raw") + "\n\n";
  volume.headerBytes = static_cast<int64_t>(header.size());
  if (Written().contains(volume.path)) return volume;
  if (Written().empty()) std::atexit(RemoveWritten);
  Written().insert(volume.path);
  std::ofstream file(volume.path, std::ios::binary);
  file << header;
  std::vector<char> plane(static_cast<size_t>(nx * ny * kind.bytes));
  gzFile compressed = nullptr;
  if (gzip) {
    file.close();
    compressed = gzopen(volume.path.c_str(), "ab1");
  }
  for (int64_t k = 0; k < nz; ++k) {
    FillPlane(plane, nx, ny, k, kind);
    if (compressed) gzwrite(compressed, plane.data(), static_cast<unsigned>(plane.size()));
    else file.write(plane.data(), static_cast<std::streamsize>(plane.size()));
  }
  if (compressed) gzclose(compressed);
  return volume;
}

void SetVolumeCounters(benchmark::State& state, const VolumeFile& volume, int64_t peak) {
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(volume.path)) / (1 << 20);
  state.counters["samples_MB"] = static_cast<double>(volume.sampleBytes) / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_per_sample_byte"] = static_cast<double>(peak) / static_cast<double>(volume.sampleBytes);
  state.SetBytesProcessed(state.iterations() * volume.sampleBytes);
}

const SampleKind& KindOf(benchmark::State& state) { return kKinds[state.range(1)]; }

std::string Label(benchmark::State& state) {
  return std::string(KindOf(state).nrrdType) + (state.range(2) ? " gzip" : " raw") + (state.range(3) ? " reordered" : "");
}

void BM_LoadVolume(benchmark::State& state) {
  const SampleKind& kind = KindOf(state);
  const VolumeFile volume = MakeVolume(state.range(0), kind, state.range(2) != 0, state.range(3) != 0);
  if (!Qorn::io::LoadDataFile(volume.path).error.empty()) std::abort();
  const int64_t peak = bench::MeasureLoads(state, volume.path);
  SetVolumeCounters(state, volume, peak);
  state.SetLabel(Label(state));
}

// The peer: the same bytes by plain read() calls, or inflated by zlib, into
// an array of the loader's kind (huge pages where the system gives them)
// whose pages are already in memory, with nothing else done.
void BM_PeerRead(benchmark::State& state) {
  const SampleKind& kind = KindOf(state);
  const bool gzip = state.range(2) != 0;
  const VolumeFile volume = MakeVolume(state.range(0), kind, gzip, state.range(3) != 0);
  Qorn::data::SampleArray array(Qorn::data::SampleType::kUint8, static_cast<size_t>(volume.sampleBytes));
  const std::span<uint8_t> samples = array.as<uint8_t>();
  std::fill(samples.begin(), samples.end(), uint8_t{1});
  for (auto _ : state) {
    if (gzip) {
      // The header is plain text in front of the gzip stream: passed over.
      const int descriptor = open(volume.path.c_str(), O_RDONLY);
      lseek(descriptor, volume.headerBytes, SEEK_SET);
      gzFile file = gzdopen(descriptor, "rb");
      gzbuffer(file, 1 << 20);
      int64_t done = 0;
      while (done < volume.sampleBytes) {
        const int got = gzread(file, samples.data() + done, static_cast<unsigned>(std::min<int64_t>(volume.sampleBytes - done, 1 << 30)));
        if (got <= 0) std::abort();
        done += got;
      }
      gzclose(file);
    } else {
      const int descriptor = open(volume.path.c_str(), O_RDONLY);
      int64_t done = 0;
      while (done < volume.sampleBytes) {
        const ssize_t got = pread(descriptor, samples.data() + done, static_cast<size_t>(std::min<int64_t>(volume.sampleBytes - done, 16 << 20)),
                                  volume.headerBytes + done);
        if (got <= 0) std::abort();
        done += got;
      }
      close(descriptor);
    }
    benchmark::DoNotOptimize(samples.data());
  }
  SetVolumeCounters(state, volume, volume.sampleBytes);
  state.SetLabel(std::string(gzip ? "zlib inflate, " : "read(), ") + Label(state));
}

void VolumeArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"MB", "type", "gzip", "reordered"});
  for (int64_t megabytes : {10, 30, 100, 300, 1000}) {
    for (int kind = 0; kind < 3; ++kind) bench->Args({megabytes, kind, 0, 0});
    for (int kind = 0; kind < 2; ++kind) bench->Args({megabytes, kind, 1, 0});
    for (int gzip = 0; gzip < 2; ++gzip) bench->Args({megabytes, 1, gzip, 1});
  }
}

BENCHMARK(BM_LoadVolume)->Apply(VolumeArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PeerRead)->Apply(VolumeArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
