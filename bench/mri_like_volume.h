// A generated stand-in for a head MRI scan: scalp, skull, fluid, a folded
// layer of grey matter around white matter, two ventricles, soft tissue
// borders as a scanner's blur makes them, and noise. Deterministic, so every
// run measures the same volume. Intensities lie in 0..255.
#pragma once

#include <cmath>
#include <cstdint>

#include "tesk/data/scalar_grid.h"

namespace bench {

// The level between grey and white matter: a folded surface with noise
// specks, like a cortex isosurface of a real scan.
constexpr float kMriWhiteMatterLevel = 135.0f;

inline float MriLikeIntensity(float x, float y, float z, std::uint32_t noiseSeed) {
  auto soft = [](float distance) {  // 0 outside, 1 inside, over a blur of about a voxel
    const float t = 0.5f - distance / 0.02f;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  };
  const float r = std::sqrt(x * x / 0.64f + y * y / 0.9f + z * z / 0.72f);
  const float folds = 0.05f * std::sin(17.0f * x) * std::sin(15.0f * y) * std::sin(16.0f * z) +
                      0.02f * std::sin(41.0f * x + 3.0f * z) * std::sin(37.0f * y) +
                      0.02f * std::sin(71.0f * x) * std::sin(67.0f * y + 2.0f * x) * std::sin(63.0f * z);
  float value = 90.0f * soft(r - 0.97f);      // scalp
  value -= 65.0f * soft(r - 0.9f);            // skull
  value += 15.0f * soft(r - 0.84f);           // fluid
  value += 70.0f * soft(r - 0.8f + folds);    // grey matter
  value += 50.0f * soft(r - 0.66f + folds);   // white matter
  const float ventricle = std::sqrt((std::fabs(x) - 0.12f) * (std::fabs(x) - 0.12f) / 0.01f + y * y / 0.09f +
                                    z * z / 0.02f);
  value -= 120.0f * soft(ventricle - 1.0f);
  std::uint32_t h = noiseSeed * 2654435761u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  value += (static_cast<float>(h & 0xffff) / 65535.0f - 0.5f) * 40.0f;
  return value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value);
}

inline Qorn::data::ScalarGrid MriLikeVolume(int nx, int ny, int nz) {
  Qorn::data::ScalarGrid grid;
  grid.resize(nx, ny, nz);
  grid.spacing = {1.0f, 1.0f, 1.0f};
  const float half = 0.5f * static_cast<float>(nx > ny ? (nx > nz ? nx : nz) : (ny > nz ? ny : nz));
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const std::uint32_t index = static_cast<std::uint32_t>(grid.index(i, j, k));
        grid.at(i, j, k) = MriLikeIntensity((static_cast<float>(i) - 0.5f * nx) / half,
                                            (static_cast<float>(j) - 0.5f * ny) / half,
                                            (static_cast<float>(k) - 0.5f * nz) / half, index);
      }
  return grid;
}

// The same volume as a scanner's 8-bit export: each sample rounded to a byte.
inline Qorn::data::ScalarGrid MriLikeVolume8(int nx, int ny, int nz) {
  const Qorn::data::ScalarGrid floats = MriLikeVolume(nx, ny, nz);
  Qorn::data::ScalarGrid grid;
  grid.resize(nx, ny, nz, Qorn::data::SampleType::kUint8);
  grid.spacing = floats.spacing;
  const auto from = floats.samples.as<float>();
  const auto to = grid.samples.as<std::uint8_t>();
  for (std::size_t i = 0; i < from.size(); ++i) to[i] = static_cast<std::uint8_t>(from[i] + 0.5f);
  return grid;
}

}  // namespace bench
