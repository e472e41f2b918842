// Cost of the host's software renderer: whole frames through a viewer (scene
// gathering, rasterizing, tiled delivery) for meshes of growing size and a
// large point cloud, the raster loop alone, and one memset over the frame's
// colour and depth buffers as the floor any renderer pays per frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tesk/catalogue/display_modules.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/data/mesh_sources.h"
#include "tesk/data/random_points.h"
#include "tesk/data/shared_data.h"
#include "tesk/render/rasterizer.h"
#include "tesk/render/scene_drawing.h"
#include "tesk/render/viewer.h"

namespace {

using Qorn::VFrameBuffer;

// Takes the frame and keeps nothing but a checksum of the first tile's
// first row, so the work cannot be optimised away.
class DiscardingGrab : public VFrameBuffer::Grab {
 public:
  bool beginFrame(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
  void deliverTile(const Tile& tile) override {
    if (tile.column == 0 && tile.row == 0) checksum = tile.color[0] + tile.color[tile.width * 3 - 1];
  }
  bool endFrame(const Qorn::VRenderContext&) override { return true; }
  int checksum = 0;
};

// Records the middle pixel, to check the frame before timing it.
class CentreGrab : public DiscardingGrab {
 public:
  bool beginFrame(uint32_t w, uint32_t h, uint32_t tw, uint32_t th) override {
    width = w;
    height = h;
    tileWidth = tw;
    tileHeight = th;
    return true;
  }
  void deliverTile(const Tile& tile) override {
    for (uint32_t k = 0; k < tile.height; ++k) {
      const uint32_t row = tile.row * tileHeight + (tile.height - 1 - k);
      const uint32_t column = width / 2;
      if (row != height / 2 || column / tileWidth != tile.column) continue;
      const uint8_t* pixel = tile.color + (static_cast<size_t>(k) * tile.width + column % tileWidth) * 3;
      centre = {pixel[0], pixel[1], pixel[2]};
    }
  }
  uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
  std::vector<int> centre;
};

struct BenchScene {
  Tessel::StrongPtr<Qorn::Viewer> viewer;
  std::vector<Tessel::StrongPtr<Qorn::VObject>> objects;

  ~BenchScene() {
    for (auto& object : objects) object->remove();
    viewer->remove();
  }
};

void SetText(const Tessel::StrongPtr<Qorn::VObject>& object, const char* input, const char* text) {
  object->getSlot(input)->ownParameter()->setValueFromText(text, {});
}

// A viewer looking at the origin from (0, 0, 3), a dark background and one
// display module.
template <class Display, class... Args>
BenchScene MakeScene(Tessel::StrongPtr<Qorn::VValueBase> data, const char* dataInput, Args... args) {
  BenchScene scene;
  scene.viewer = Qorn::VObject::create<Qorn::Viewer>("BenchViewer");
  auto camera = Qorn::VObject::create<Qorn::CameraObject>("BenchCamera");
  SetText(camera, Qorn::CameraObject::kPosition, "0 0 3");
  SetText(camera, Qorn::CameraObject::kTarget, "0 0 0");
  auto background = Qorn::VObject::create<Qorn::BackgroundObject>("BenchBackground");
  SetText(background, Qorn::BackgroundObject::kColor, "0 0 0");
  auto display = Qorn::VObject::create<Display>("BenchDisplay", args...);
  display->getSlot(dataInput)->ownParameter()->notifyValueChange(data, {});
  SetText(display, Qorn::DisplayInputs::kColor, "1 1 1");
  scene.objects = {camera, background, display};
  return scene;
}

Qorn::data::TriangleMesh SphereOfAbout(int64_t triangles) {
  return Qorn::data::SphereMesh(1.0f, static_cast<int>(std::sqrt(static_cast<double>(triangles))));
}

// Renders one frame to check it shows something at the centre; false stops
// the benchmark, so a broken renderer cannot look fast.
bool ShowsSomething(const BenchScene& scene, int width, int height, benchmark::State& state) {
  const auto frameBuffer = scene.viewer->readInput<VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {});
  const auto objects = scene.viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, {});
  CentreGrab grab;
  const auto result = frameBuffer.renderer->render(grab, width, height, objects, frameBuffer, {});
  if (result.status != 0 || grab.centre.size() != 3 || grab.centre[0] + grab.centre[1] + grab.centre[2] == 0) {
    state.SkipWithError("the frame does not show the scene");
    return false;
  }
  return true;
}

void TimeFrames(const BenchScene& scene, int width, int height, benchmark::State& state) {
  if (!ShowsSomething(scene, width, height, state)) return;
  const auto frameBuffer = scene.viewer->readInput<VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {});
  const auto objects = scene.viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, {});
  DiscardingGrab grab;
  for (auto _ : state) {
    frameBuffer.renderer->render(grab, width, height, objects, frameBuffer, {});
    benchmark::DoNotOptimize(grab.checksum);
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(width) * height, benchmark::Counter::kIsIterationInvariantRate);
}

// Args: triangles, width, height.
void BM_RenderMeshFrame(benchmark::State& state) {
  const auto mesh = Qorn::data::Share(SphereOfAbout(state.range(0)));
  BenchScene scene = MakeScene<Qorn::SurfaceDisplay>(Qorn::MakeValue(mesh), Qorn::SurfaceDisplay::kInput,
                                                     Qorn::SurfaceDisplay::Style::kShaded);
  TimeFrames(scene, state.range(1), state.range(2), state);
  state.counters["triangles"] = static_cast<double>(mesh->triangles.size());
}

// Args: points, width, height.
void BM_RenderPointsFrame(benchmark::State& state) {
  const auto cloud = Qorn::data::Share(Qorn::data::RandomPointCloud(static_cast<int>(state.range(0)), 7));
  BenchScene scene = MakeScene<Qorn::PointsDisplay>(Qorn::MakeValue(cloud), Qorn::PointsDisplay::kPointsInput);
  TimeFrames(scene, state.range(1), state.range(2), state);
}

// The raster loop alone: clearing the frame and drawing the mesh, no scene
// reading and no delivery. Args: triangles, width, height.
void BM_RasterMesh(benchmark::State& state) {
  const Qorn::data::TriangleMesh mesh = SphereOfAbout(state.range(0));
  const int width = state.range(1), height = state.range(2);
  Qorn::VWorldView view;
  view.camera.position = {0, 0, 3};
  view.nearVal = 0.1;
  view.farVal = 10;
  view.top = view.nearVal * std::tan(22.5 * 3.14159265358979 / 180);
  view.bottom = -view.top;
  view.right = view.top * width / height;
  view.left = -view.right;
  Qorn::FrameImage image;
  Qorn::RasterScratch scratch;  // kept from frame to frame, as the renderer keeps it
  const uint8_t clear[4] = {0, 0, 0, 255};
  for (auto _ : state) {
    image.reset(width, height, clear);
    Qorn::Rasterizer rasterizer(image, view, scratch);
    rasterizer.drawTriangles(mesh, {}, {1, 1, 1, 1}, Qorn::Shading::kSmooth);
    benchmark::DoNotOptimize(image.rgba.data());
  }
  if (image.rgba[image.pixelIndex(width / 2, height / 2) * 4] == 0) state.SkipWithError("nothing was drawn");
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(width) * height, benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: one memset over a frame's colour (RGBA) and depth (float) buffers.
void BM_MemsetColorAndDepth(benchmark::State& state) {
  const size_t pixels = static_cast<size_t>(state.range(0)) * state.range(1);
  std::vector<uint8_t> color(pixels * 4);
  std::vector<float> depth(pixels);
  for (auto _ : state) {
    std::memset(color.data(), 0, color.size());
    std::memset(depth.data(), 0, depth.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pixels * 8);
}

void MeshSizes(benchmark::internal::Benchmark* bench) {
  for (int64_t triangles : {10'000, 100'000, 1'000'000})
    for (auto [width, height] : {std::pair{800, 600}, std::pair{1920, 1080}}) bench->Args({triangles, width, height});
}

BENCHMARK(BM_RenderMeshFrame)->Apply(MeshSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterMesh)->Apply(MeshSizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPointsFrame)->Args({1'000'000, 800, 600})->Args({1'000'000, 1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetColorAndDepth)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
