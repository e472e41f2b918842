// Writes the sample data files the project ships in data/: a torus mesh, a
// point cloud along a trefoil knot and a volume holding a gyroid-like field.
// Everything is computed here, deterministically, so the files can be
// regenerated and compared byte for byte.
//
// Usage: generate_samples <output directory>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tesk/data/mesh_sources.h"
#include "tesk/io/atomic_file.h"
#include "tesk/io/nrrd_format.h"
#include "tesk/io/ply_format.h"
#include "tesk/io/point_cloud_formats.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Qorn::data::PointCloud TrefoilPoints(int count) {
  Qorn::data::PointCloud cloud;
  // A small linear congruential generator: the same points on every platform.
  uint32_t state = 12345;
  auto jitter = [&state] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.12f;
  };
  for (int i = 0; i < count; ++i) {
    float t = 2 * kPi * static_cast<float>(i) / static_cast<float>(count);
    Qorn::data::Vec3 p{std::sin(t) + 2 * std::sin(2 * t), std::cos(t) - 2 * std::cos(2 * t), -std::sin(3 * t)};
    cloud.points.push_back(Qorn::data::Vec3{p.x + jitter(), p.y + jitter(), p.z + jitter()} * 0.3f);
    cloud.scalars.push_back(t);
  }
  return cloud;
}

// A gyroid (a triply periodic surface at level 0) faded out towards the
// corners, so its isosurfaces near 0 are a closed, intricate sponge and
// higher levels split it into separate lobes.
Qorn::data::ScalarGrid GyroidVolume(int resolution) {
  Qorn::data::ScalarGrid grid;
  grid.resize(resolution, resolution, resolution);
  const float step = 2.0f / static_cast<float>(resolution - 1);
  grid.origin = {-1, -1, -1};
  grid.spacing = {step, step, step};
  for (int k = 0; k < resolution; ++k)
    for (int j = 0; j < resolution; ++j)
      for (int i = 0; i < resolution; ++i) {
        Qorn::data::Vec3 p = grid.positionOf(i, j, k);
        Qorn::data::Vec3 q = p * (2.0f * kPi);
        float gyroid = std::sin(q.x) * std::cos(q.y) + std::sin(q.y) * std::cos(q.z) + std::sin(q.z) * std::cos(q.x);
        float fade = std::exp(-2.0f * Qorn::data::Dot(p, p));
        grid.at(i, j, k) = gyroid * fade;
      }
  return grid;
}

bool Write(const std::string& directory, const char* name, const std::string& bytes) {
  std::string error;
  if (Qorn::io::WriteFileAtomically(directory + "/" + name, bytes, error)) return true;
  std::fprintf(stderr, "generate_samples: %s\n", error.c_str());
  return false;
}

bool WriteVolume(const std::string& directory, const char* name, const Qorn::data::ScalarGrid& grid) {
  std::string error;
  Qorn::io::AtomicFile file(directory + "/" + name);
  if (Qorn::io::WriteNrrd(grid, file, error) && file.commit(error)) return true;
  std::fprintf(stderr, "generate_samples: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_samples <output directory>\n");
    return 2;
  }
  const std::string directory = argv[1];
  bool ok = Write(directory, "torus.ply", Qorn::io::WritePly(Qorn::data::TorusMesh(1.0f, 0.35f, 48, 24)));
  ok = Write(directory, "points.csv", Qorn::io::WriteCsvPoints(TrefoilPoints(2000))) && ok;
  ok = WriteVolume(directory, "volume.nrrd", GyroidVolume(48)) && ok;
  return ok ? 0 : 1;
}
