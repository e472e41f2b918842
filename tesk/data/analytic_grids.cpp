/*
 * Samples analytic scalar fields onto a cube lattice. SampleCube sizes the grid and sets its
 * origin and spacing so that the first and last samples land exactly on -extent and +extent. It
 * then fills every sample by calling a field functor at that sample's position, and each public
 * function only supplies that functor. Progress and cancellation go through a WorkTracker that
 * counts one unit per z slice.
 */
#include "tesk/data/analytic_grids.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tesk/core/work_monitor.h"

namespace Qorn::data {

namespace {

// A cube grid over [-extent, extent]^3 with every sample set by field(position).
template <typename Field>
ScalarGrid SampleCube(int resolution, float extent, Field field) {
  const int n = std::max(resolution, 2);
  ScalarGrid grid;
  grid.resize(n, n, n);
  // The n - 1 gaps span the full width 2 * extent, so both ends are sampled; for example n = 3 and
  // extent = 1 give step 1 and samples at -1, 0 and 1.
  const float step = 2.0f * extent / static_cast<float>(n - 1);
  grid.origin = {-extent, -extent, -extent};
  grid.spacing = {step, step, step};
  // A slice is at most a few million samples: a few tens of milliseconds.
  WorkTracker tracker(static_cast<std::uint64_t>(n), "sampling the grid");
  for (int k = 0; k < n; ++k) {
    // A cancel throws WorkCancelled before the next slice is filled, so a half-filled grid never
    // reaches the caller.
    tracker.check();
    tracker.advance();
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) grid.at(i, j, k) = field(grid.positionOf(i, j, k));
    }
  }
  return grid;
}

}  // namespace

ScalarGrid GaussianBlobsGrid(int resolution, std::span<const GaussianBlob> blobs, float extent) {
  return SampleCube(resolution, extent, [blobs](Vec3 p) {
    float sum = 0.0f;
    for (const GaussianBlob& blob : blobs) {
      const Vec3 d = p - blob.center;
      // A width of zero or below would divide by zero, so it becomes a near-spike of 1e-6 instead.
      const float width = blob.width > 0.0f ? blob.width : 1e-6f;
      sum += blob.amplitude * std::exp(-Dot(d, d) / (2.0f * width * width));
    }
    return sum;
  });
}

std::span<const GaussianBlob> DefaultBlobs() {
  static const std::array<GaussianBlob, 3> kBlobs = {{
      {{-0.35f, -0.2f, 0.0f}, 0.28f, 1.0f},
      {{0.35f, -0.15f, 0.1f}, 0.24f, 0.9f},
      {{0.0f, 0.4f, -0.1f}, 0.22f, 0.8f},
  }};
  return kBlobs;
}

ScalarGrid TorusDistanceGrid(int resolution, float major_radius, float extent) {
  return SampleCube(resolution, extent, [major_radius](Vec3 p) {
    // The distance from the z axis minus the ring radius; for example p = (1, 0, 0) with
    // major_radius 0.6 gives ring 0.4 and value 0.4.
    const float ring = std::sqrt(p.x * p.x + p.y * p.y) - major_radius;
    return std::sqrt(ring * ring + p.z * p.z);
  });
}

}  // namespace Qorn::data
