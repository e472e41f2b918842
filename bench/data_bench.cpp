// How fast the data algorithms behind the transforms run on grids of growing size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdio>

#include "tesk/data/analytic_grids.h"
#include "tesk/data/isosurface.h"
#include "tesk/data/mesh_smoothing.h"
#include "tesk/data/slice.h"

namespace {

using namespace Qorn::data;

// The surface at 0.5 is checked once before timing and the run aborts if it is empty, so a
// degenerate grid cannot post a fast time. The triangles counter is the last iteration's mesh
// size, and items are the grid's samples.
void BM_IsosurfaceOfBlobs(benchmark::State& state) {
  const int resolution = static_cast<int>(state.range(0));
  const ScalarGrid grid = GaussianBlobsGrid(resolution, DefaultBlobs());
  if (Isosurface(grid, 0.5f).triangles.empty()) {
    std::fprintf(stderr, "isosurface of the default blobs is empty\n");
    std::abort();
  }
  std::size_t triangles = 0;
  for (auto _ : state) {
    const TriangleMesh mesh = Isosurface(grid, 0.5f);
    triangles = mesh.triangles.size();
    benchmark::DoNotOptimize(mesh.vertices.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.samples.size()));
}
BENCHMARK(BM_IsosurfaceOfBlobs)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

// The surface is copied inside the loop, so every smoothing starts from the same mesh and the copy
// is timed with it. Items are vertices times 5, the same 5 passed to SmoothMesh.
void BM_SmoothIsosurface(benchmark::State& state) {
  const TriangleMesh surface = Isosurface(GaussianBlobsGrid(static_cast<int>(state.range(0)), DefaultBlobs()), 0.5f);
  for (auto _ : state) {
    TriangleMesh mesh = surface;
    SmoothMesh(mesh, 5, 0.5f);
    benchmark::DoNotOptimize(mesh.vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(surface.vertices.size()) * 5);
}
BENCHMARK(BM_SmoothIsosurface)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// The grid is built outside the loop, so only SliceAtPosition is timed. Passing the slice's bytes
// to DoNotOptimize keeps the result from being optimised away.
void BM_SliceAtPosition(benchmark::State& state) {
  const ScalarGrid grid = GaussianBlobsGrid(static_cast<int>(state.range(0)), DefaultBlobs());
  for (auto _ : state) {
    const ScalarGrid slice = SliceAtPosition(grid, Axis::Y, 0.123f);
    benchmark::DoNotOptimize(slice.samples.bytes());
  }
}
BENCHMARK(BM_SliceAtPosition)->Arg(64)->Arg(256);

}  // namespace
