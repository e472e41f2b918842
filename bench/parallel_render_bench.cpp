// The triangle filler on one thread and on two, side by side, at 1920x1080:
// fine tori whose triangles shrink below a pixel as their count grows, and
// the isosurface of a generated head-like scan. Items are triangles, so the
// time per item is the cost of one triangle. Clearing the frame is left out.
// The summary at the end puts each mesh's one- and two-thread figures on one
// line: wall time (the speed-up, on an idle machine) and the CPU time of all
// threads (the work added by splitting it, on any machine).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "bench/mri_like_volume.h"
#include "bench/process_cpu_time.h"
#include "tesk/core/thread_pool.h"
#include "tesk/data/bounding_box.h"
#include "tesk/data/isosurface.h"
#include "tesk/data/mesh_sources.h"
#include "tesk/render/rasterizer.h"
#include "tesk/render/world_view.h"

namespace {

using Qorn::ThreadPool;
using Qorn::data::TriangleMesh;

constexpr int kWidth = 1920, kHeight = 1080;

ThreadPool& PoolOf(int threads) {
  static ThreadPool one(1), two(2);
  return threads == 1 ? one : two;
}

// Argument 0 is the head-like isosurface; other values are torus triangle counts.
const TriangleMesh& MeshOf(int64_t choice) {
  if (choice == 0) {
    static const TriangleMesh surface =
        Qorn::data::Isosurface(bench::MriLikeVolume(181, 217, 181), bench::kMriWhiteMatterLevel);
    return surface;
  }
  static TriangleMesh torus;
  const int around = static_cast<int>(std::sqrt(static_cast<double>(choice)));
  if (static_cast<int64_t>(torus.triangles.size()) != 2 * around * (around / 2))
    torus = Qorn::data::TorusMesh(1.0f, 0.35f, around, around / 2);
  return torus;
}

// Per mesh and thread count, each repetition's wall and all-thread CPU
// nanoseconds per triangle; the summary takes their medians, since a virtual
// machine's neighbours make single runs swing by a tenth or more.
struct Figures {
  std::vector<double> wall, cpu;
};
std::map<std::string, std::map<int, Figures>>& FiguresByMesh() {
  static std::map<std::string, std::map<int, Figures>> figures;
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string MeshName(int64_t choice, const TriangleMesh& mesh) {
  return (choice == 0 ? "head-like isosurface, " : "torus, ") + std::to_string(mesh.triangles.size()) + " triangles";
}

Qorn::FrameImage Draw(const TriangleMesh& mesh, const Qorn::VWorldView& view, ThreadPool& pool) {
  Qorn::FrameImage image;
  const uint8_t clear[4] = {0, 0, 0, 255};
  image.reset(kWidth, kHeight, clear);
  Qorn::Rasterizer rasterizer(image, view, pool);
  rasterizer.drawTriangles(mesh, {}, {1, 1, 1, 1}, Qorn::Shading::kSmooth);
  return image;
}

void BM_FillTriangles(benchmark::State& state) {
  const TriangleMesh& mesh = MeshOf(state.range(0));
  ThreadPool& pool = PoolOf(static_cast<int>(state.range(1)));
  const Qorn::VWorldView view = Qorn::FittedWorldView(Qorn::data::BoundsOf(mesh), double{kWidth} / kHeight);
  const Qorn::FrameImage reference = Draw(mesh, view, PoolOf(1));
  const Qorn::FrameImage check = Draw(mesh, view, pool);
  std::size_t drawn = 0;
  for (float depth : reference.depth) drawn += depth < 1.0f;
  if (drawn < reference.depth.size() / 20) {
    std::fprintf(stderr, "only %zu pixels are drawn\n", drawn);
    std::abort();
  }
  if (check.rgba != reference.rgba || check.depth != reference.depth) {
    std::fprintf(stderr, "the picture differs from the one-thread picture\n");
    std::abort();
  }
  Qorn::FrameImage image;
  // Kept from frame to frame, as the renderer keeps it.
  Qorn::RasterScratch scratch;
  const uint8_t clear[4] = {0, 0, 0, 255};
  double cpuSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    image.reset(kWidth, kHeight, clear);
    const double cpuStart = bench::ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    state.ResumeTiming();
    Qorn::Rasterizer rasterizer(image, view, scratch, pool);
    rasterizer.drawTriangles(mesh, {}, {1, 1, 1, 1}, Qorn::Shading::kSmooth);
    benchmark::DoNotOptimize(image.rgba.data());
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    cpuSeconds += bench::ProcessCpuSeconds() - cpuStart;
  }
  const double perTriangle = 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(mesh.triangles.size());
  state.counters["all_threads_cpu_ns/triangle"] = cpuSeconds * perTriangle;
  Figures& figures = FiguresByMesh()[MeshName(state.range(0), mesh)][pool.threadCount()];
  figures.wall.push_back(wallSeconds * perTriangle);
  figures.cpu.push_back(cpuSeconds * perTriangle);
  state.SetLabel(state.range(0) == 0 ? "head-like isosurface" : "torus");
  state.counters["threads"] = pool.threadCount();
  state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
  state.counters["ns/triangle"] = benchmark::Counter(static_cast<double>(mesh.triangles.size()) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.triangles.size()));
}
BENCHMARK(BM_FillTriangles)
    ->ArgsProduct({{100'000, 1'000'000, 6'600'000, 0}, {1, 2}})
    ->ArgNames({"triangles", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PrintSpeedUps(const tesk_bench::CpuSeconds&) {
  std::printf("\nns per triangle at %dx%d, one thread | two threads (medians of the repetitions; wall, all-thread CPU):\n",
              kWidth, kHeight);
  for (const auto& [mesh, byThreads] : FiguresByMesh()) {
    const auto one = byThreads.find(1), two = byThreads.find(2);
    if (one == byThreads.end() || two == byThreads.end()) continue;
    const double oneWall = Median(one->second.wall), twoWall = Median(two->second.wall);
    std::printf("  %s: wall %.1f | %.1f (%.2fx), CPU %.1f | %.1f\n", mesh.c_str(), oneWall, twoWall,
                oneWall / twoWall, Median(one->second.cpu), Median(two->second.cpu));
  }
}

const bool kSpeedUpsAdded = tesk_bench::AddSummary(PrintSpeedUps);

}  // namespace
