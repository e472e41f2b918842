#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "tesk/core/thread_pool.h"
#include "tesk/data/analytic_grids.h"
#include "tesk/data/isosurface.h"

namespace Qorn {
namespace {

TEST(ThreadPoolTest, RunsEveryTaskOnceForAnyThreadCount) {
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    EXPECT_EQ(pool.threadCount(), threads);
    for (std::size_t count : {0u, 1u, 3u, 1000u}) {
      std::vector<std::atomic<int>> calls(count);
      pool.run(count, [&](std::size_t i) { calls[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << "task " << i;
    }
  }
}

TEST(ThreadPoolTest, TasksReallyRunOnSeveralThreads) {
  // Each of the two tasks waits for the other to start: only two threads
  // working at once get past the latch.
  ThreadPool pool(2);
  std::latch bothStarted(2);
  pool.run(2, [&](std::size_t) { bothStarted.arrive_and_wait(); });
  SUCCEED();
}

TEST(ThreadPoolTest, WorkersJoinEveryLoopOfAQuickSuccession) {
  // Back to back, as the passes of a frame come: a worker still looking for
  // work from the last loop must take part in the next, and one that has
  // gone to sleep must be woken. Every loop passes its latch only with two
  // threads in it.
  for (int threads : {2, 3}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    for (int loop = 0; loop < 500; ++loop) {
      std::latch bothStarted(2);
      pool.run(2, [&](std::size_t) { bothStarted.arrive_and_wait(); });
    }
  }
  SUCCEED();
}

TEST(ThreadPoolTest, NestedLoopsAndLoopsFromSeveralThreadsAllComplete) {
  ThreadPool pool(3);
  std::atomic<int> inner{0};
  auto nested = [&] {
    pool.run(4, [&](std::size_t) { pool.run(5, [&](std::size_t) { inner.fetch_add(1); }); });
  };
  std::thread other(nested);
  nested();
  other.join();
  EXPECT_EQ(inner.load(), 2 * 4 * 5);
}

TEST(ThreadPoolTest, PartsCoverTheRangeInOrderWithoutGaps) {
  for (std::size_t total : {0u, 1u, 7u, 100u}) {
    for (std::size_t parts : {1u, 3u, 16u}) {
      std::size_t expected = 0;
      for (std::size_t p = 0; p < parts; ++p) {
        const IndexRange range = PartOf(total, parts, p);
        ASSERT_EQ(range.begin, expected);
        ASSERT_LE(range.begin, range.end);
        expected = range.end;
      }
      EXPECT_EQ(expected, total);
    }
  }
}

// A noisy field in bytes, so that the surface crosses every slice many times.
data::ScalarGrid NoisyBytes(int nx, int ny, int nz) {
  data::ScalarGrid grid;
  grid.resize(nx, ny, nz, data::SampleType::kUint8);
  std::uint32_t state = 12345;
  for (std::uint8_t& sample : grid.samples.as<std::uint8_t>()) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::uint8_t>(state >> 24);
  }
  return grid;
}

TEST(ParallelIsosurfaceTest, MeshIsTheSameForEveryThreadCount) {
  struct Case {
    const char* name;
    data::ScalarGrid grid;
    float level;
  };
  // Thin grids give slabs of a single slice, whose neighbours' boundaries
  // meet from both sides.
  const Case cases[] = {
      {"float blobs", data::GaussianBlobsGrid(48, data::DefaultBlobs()), 0.5f},
      {"noisy bytes", NoisyBytes(37, 29, 41), 127.5f},
      {"two slices", NoisyBytes(30, 20, 2), 100.0f},
      {"five slices", NoisyBytes(30, 20, 5), 140.0f},
  };
  ThreadPool one(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const data::TriangleMesh expected = data::Isosurface(c.grid, c.level, one);
    ASSERT_GT(expected.triangles.size(), 100u);
    for (int threads : {2, 3, 4}) {
      SCOPED_TRACE(threads);
      ThreadPool pool(threads);
      for (int run = 0; run < 3; ++run) {
        const data::TriangleMesh mesh = data::Isosurface(c.grid, c.level, pool);
        EXPECT_EQ(mesh.triangles, expected.triangles);
        EXPECT_EQ(mesh.vertices, expected.vertices);
        EXPECT_EQ(mesh.normals, expected.normals);
      }
    }
  }
}

}  // namespace
}  // namespace Qorn
