// Isosurface extraction on one thread and on every core, side by side: the
// sample volume, generated head-scan-like volumes of two common scan sizes,
// the same in 8-bit samples, and a pass that finds no surface (the floor:
// reading every sample once).
// Throughput is in samples per second. On a shared machine compare the
// thread counts by unwaited_ms (wall time less the caller's waits for a core)
// and all_threads_cpu_ms rather than by wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "bench/mri_like_volume.h"
#include "bench/process_cpu_time.h"
#include "tesk/core/thread_pool.h"
#include "tesk/data/isosurface.h"
#include "tesk/io/nrrd_format.h"

namespace {

using Qorn::ThreadPool;
using Qorn::data::Isosurface;
using Qorn::data::ScalarGrid;
using Qorn::data::TriangleMesh;

// A grid together with the level its surface is extracted at, plus the label shown in the report.
struct Volume {
  const char* name;
  ScalarGrid grid;
  float level;
};

// Reads the whole file into a string for ParseNrrd. A file that cannot be parsed aborts, since no
// benchmark can run without it.
ScalarGrid SampleVolume() {
  std::ifstream file(TESK_SAMPLE_DATA_DIR "/volume.nrrd", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto parsed = Qorn::io::ParseNrrd(bytes);
  if (!parsed.ok()) {
    std::fprintf(stderr, "cannot read the sample volume: %s\n", parsed.error.c_str());
    std::abort();
  }
  return std::move(parsed.value);
}

// Builds each volume on first use and caches it in a static map. The large generated grids are
// then made once per process, however many thread counts reuse them, and std::map keeps the
// returned references valid as more entries are added. Any number other than 0 to 3 gives the
// 301x370x316 8-bit volume, stored under 4.
const Volume& VolumeNumber(int number) {
  static std::map<int, Volume> volumes;
  auto found = volumes.find(number);
  if (found != volumes.end()) return found->second;
  switch (number) {
    case 0:
      return volumes[0] = {"sample volume.nrrd 48^3", SampleVolume(), 0.0f};
    case 1:
      return volumes[1] = {"head-like 181x217x181", bench::MriLikeVolume(181, 217, 181), bench::kMriWhiteMatterLevel};
    case 2:
      return volumes[2] = {"head-like 301x370x316", bench::MriLikeVolume(301, 370, 316), bench::kMriWhiteMatterLevel};
    case 3:
      return volumes[3] = {"head-like 181x217x181, 8-bit", bench::MriLikeVolume8(181, 217, 181), bench::kMriWhiteMatterLevel};
    default:
      return volumes[4] = {"head-like 301x370x316, 8-bit", bench::MriLikeVolume8(301, 370, 316), bench::kMriWhiteMatterLevel};
  }
}

ThreadPool& PoolOf(int threads) {
  // Both pools are created on the first call and live for the process. Any thread count other than
  // 1 gets the two-thread pool.
  static ThreadPool one(1), two(2);
  return threads == 1 ? one : two;
}

// Every thread count must give the one-thread mesh.
void CheckSameAsOneThread(const TriangleMesh& mesh, const Volume& volume) {
  // The reference is rebuilt on each call. Vector equality requires the same triangles, vertices
  // and normals in the same order, so a parallel run that emits them in another order fails.
  const TriangleMesh reference = Isosurface(volume.grid, volume.level, PoolOf(1));
  if (reference.triangles.empty() || mesh.triangles != reference.triangles || mesh.vertices != reference.vertices ||
      mesh.normals != reference.normals) {
    std::fprintf(stderr, "isosurface of %s is empty or differs from the one-thread mesh\n", volume.name);
    std::abort();
  }
}

void BM_Isosurface(benchmark::State& state) {
  const Volume& volume = VolumeNumber(static_cast<int>(state.range(0)));
  ThreadPool& pool = PoolOf(static_cast<int>(state.range(1)));
  // Checked once, before any clock reading, so the comparison's cost is outside every figure.
  CheckSameAsOneThread(Isosurface(volume.grid, volume.level, pool), volume);
  std::size_t triangles = 0;
  const double cpuStart = bench::ProcessCpuSeconds();
  const double waitStart = bench::ThreadWaitSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const TriangleMesh mesh = Isosurface(volume.grid, volume.level, pool);
    triangles = mesh.triangles.size();
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  // Turns totals in seconds into milliseconds per iteration. For example, 3 s over 1500 iterations
  // gives 2 ms.
  const double perIteration = 1e3 / static_cast<double>(state.iterations());
  state.counters["all_threads_cpu_ms"] = (bench::ProcessCpuSeconds() - cpuStart) * perIteration;
  // Subtracts the calling thread's waits over the same span from the wall time.
  state.counters["unwaited_ms"] = (wallSeconds - (bench::ThreadWaitSeconds() - waitStart)) * perIteration;
  state.SetLabel(volume.name);
  state.counters["threads"] = pool.threadCount();
  state.counters["triangles"] = static_cast<double>(triangles);
  // Items are samples, so the reported rate is samples per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(volume.grid.samples.size()));
}
// The product gives 5 volumes times 2 thread counts, 10 runs. Real time is used because the work
// happens on the pool's threads, not the caller's.
BENCHMARK(BM_Isosurface)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 2}})
    ->ArgNames({"volume", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IsosurfaceWithoutSurface(benchmark::State& state) {
  const Volume& volume = VolumeNumber(static_cast<int>(state.range(0)));
  ThreadPool& pool = PoolOf(static_cast<int>(state.range(1)));
  // At this level these volumes must yield no triangles; if any appear, the run aborts rather than
  // timing surface building.
  if (!Isosurface(volume.grid, 1000.0f, pool).triangles.empty()) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(Isosurface(volume.grid, 1000.0f, pool).vertices.data());
  state.SetLabel(volume.name);
  state.counters["threads"] = pool.threadCount();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(volume.grid.samples.size()));
  // Bytes are reported as well as samples, so the 8-bit volumes can be compared with their
  // full-size twins by data read.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(volume.grid.samples.byteSize()));
}
BENCHMARK(BM_IsosurfaceWithoutSurface)
    ->ArgsProduct({{1, 2, 4}, {1, 2}})
    ->ArgNames({"volume", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
