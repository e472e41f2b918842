#pragma once

#include <span>

#include "tesk/data/scalar_grid.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// Analytic scalar fields sampled on a cube grid of resolution^3 points spanning
// [-extent, extent] on every axis. A resolution below 2 is raised to 2, so every
// result is a valid grid with at least one cell.

struct GaussianBlob {
  Vec3 center;
  float width = 0.25f;     // standard deviation of the bump
  float amplitude = 1.0f;  // height at the centre
};

// The sum of the blobs' Gaussian bumps: high inside a blob, near 0 far away.
ScalarGrid GaussianBlobsGrid(int resolution, std::span<const GaussianBlob> blobs,
                             float extent = 1.0f);

// Three overlapping blobs that give an interesting isosurface around 0.5.
std::span<const GaussianBlob> DefaultBlobs();

// The distance from each sample to the circle of radius major_radius in the
// z = 0 plane around the origin; its isosurface at value r is a torus with tube
// radius r. Values grow away from the circle.
ScalarGrid TorusDistanceGrid(int resolution, float major_radius, float extent = 1.0f);

}  // namespace Qorn::data
