// Cost of a whole screenshot capture as a client asks for it: tools/call of
// capture_screenshot through HandleJsonRpc, from the request text to the
// reply text (render, tile assembly, PNG, Base64, reply JSON), next to the
// two parts a capture cannot avoid, the render alone and the PNG encoding
// alone, on the same scene and sizes; and the capture once more with a
// renderer that hands over the tiles of a frame rendered before, so that it
// costs the capture's rest, the encoding and that replay (measured alone too)
// only. The summary at the end
// gives, per size, the share of the whole that is neither rendering nor
// encoding, from the replayed capture: as a difference of two whole captures
// it would drown in their noise.
//
// The scene is the default scene with an isosurface of the Gaussian blobs
// source, shaded.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/viewers/png/png_encoder.h"
#include "tesk/catalogue/default_scene.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/scheduler.h"
#include "tesk/render/viewer.h"

namespace {

using Qorn::VFrameBuffer;

Tessel::StrongPtr<Qorn::VObject> Create(const std::string& creator_name, const std::string& object_name) {
  auto creator = Tessel::DynamicCast<Qorn::VCreatorBase>(
      Qorn::VManagedObject::find(typeid(Qorn::VInputCreatorBase), creator_name).lock());
  return creator ? creator->create(Qorn::VCreationRequest{object_name, {}}) : Tessel::StrongPtr<Qorn::VObject>();
}

struct BenchScene {
  Qorn::DefaultScene scene;
  Tessel::StrongPtr<Qorn::VObject> blobs, isosurface, display;
};

const BenchScene& Scene() {
  static const BenchScene bench = [] {
    BenchScene made;
    made.scene = Qorn::BuildDefaultScene();
    made.blobs = Create("Sources/GaussianBlobs", "Blobs");
    made.isosurface = Create("Compute/Isosurface", "Isosurface");
    made.display = Create("Display/ShadedSurface", "Shaded");
    made.isosurface->attach("Field", made.blobs, "Grid");
    made.display->attach("Mesh", made.isosurface, "Mesh");
    Qorn::VScheduler::schedule(made.blobs, 0, {});
    Qorn::VScheduler::runPending();
    return made;
  }();
  return bench;
}

// Takes the tiles and keeps only what proves they arrived, so the render
// alone is timed with the cheapest possible receiver.
class DiscardingGrab : public VFrameBuffer::Grab {
 public:
  bool beginFrame(uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
  void deliverTile(const Tile& tile) override { checksum += tile.color[0]; }
  bool endFrame(const Qorn::VRenderContext&) override { return true; }
  unsigned checksum = 0;
};

// Puts the frame together top-down, as the capture's receiver does, to give
// the encoder the very pixels a capture encodes.
class AssemblingGrab : public VFrameBuffer::Grab {
 public:
  bool beginFrame(uint32_t w, uint32_t h, uint32_t tw, uint32_t th) override {
    width = w, height = h, tileWidth = tw, tileHeight = th;
    pixels.assign(static_cast<size_t>(w) * h * 3, 0);
    return true;
  }
  void deliverTile(const Tile& tile) override {
    for (uint32_t k = 0; k < tile.height; ++k) {
      const size_t row = static_cast<size_t>(tile.row) * tileHeight + (tile.height - 1 - k);
      const size_t x0 = static_cast<size_t>(tile.column) * tileWidth;
      if (row >= height || x0 >= width) continue;
      const size_t count = std::min<size_t>(tile.width, width - x0);
      std::copy_n(tile.color + static_cast<size_t>(k) * tile.width * 3, count * 3, &pixels[(row * width + x0) * 3]);
    }
  }
  bool endFrame(const Qorn::VRenderContext&) override { return true; }
  uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
  std::vector<uint8_t> pixels;
};

// Keeps a delivered frame: its tiles' bytes and the context it ended with.
class RecordingGrab : public VFrameBuffer::Grab {
 public:
  bool beginFrame(uint32_t w, uint32_t h, uint32_t, uint32_t) override {
    width = w, height = h;
    return true;
  }
  void deliverTile(const Tile& tile) override {
    tiles.push_back(tile);
    colors.emplace_back(tile.color, tile.color + static_cast<size_t>(tile.width) * tile.height * 3);
  }
  bool endFrame(const Qorn::VRenderContext& ended) override {
    context = ended;
    return true;
  }
  uint32_t width = 0, height = 0;
  std::vector<VFrameBuffer::Grab::Tile> tiles;
  std::vector<std::vector<uint8_t>> colors;
  Qorn::VRenderContext context;
};

// Hands over a recorded frame through one tile buffer, as the renderer does
// (so the receiver reads tiles that are in cache): a render that costs one
// copy of each tile, which BM_ReplayOnly measures.
class ReplayingRenderer : public VFrameBuffer::Renderer {
 public:
  explicit ReplayingRenderer(const RecordingGrab& frame) : frame_(frame) {}
  VFrameBuffer::RenderResult render(VFrameBuffer::Grab& grab, int32_t, int32_t, const Qorn::VSceneObjects&,
                                    const VFrameBuffer&, const Qorn::VRenderPrecision&) override {
    grab.layer();
    if (!grab.beginFrame(frame_.width, frame_.height, 256, 256)) return {1, "refused"};
    for (size_t i = 0; i < frame_.tiles.size(); ++i) {
      VFrameBuffer::Grab::Tile tile = frame_.tiles[i];
      tile_.assign(frame_.colors[i].begin(), frame_.colors[i].end());
      tile.color = tile_.data();
      grab.deliverTile(tile);
    }
    grab.endFrame(frame_.context);
    return {};
  }

 private:
  const RecordingGrab& frame_;
  std::vector<uint8_t> tile_;
};

VFrameBuffer::RenderResult RenderInto(VFrameBuffer::Grab& grab, int width, int height) {
  const Qorn::Viewer& viewer = *Scene().scene.viewer;
  const auto frame_buffer = viewer.readInput<VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {});
  const auto scene_objects = viewer.readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, {});
  return frame_buffer.renderer->render(grab, width, height, scene_objects, frame_buffer, Qorn::VRenderPrecision());
}

std::string CaptureRequest(int width, int height) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"capture_screenshot",)"
         R"("arguments":{"width":)" +
         std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}}}";
}

// Args: width, height.
void BM_CaptureThroughEndpoint(benchmark::State& state) {
  const int width = state.range(0), height = state.range(1);
  Scene();
  const std::string request = CaptureRequest(width, height);
  const std::string first = Qorn::mcp::HandleJsonRpc(request, {});
  if (first.find(R"("type":"image")") == std::string::npos) {
    state.SkipWithError(("capture failed: " + first.substr(0, 300)).c_str());
    return;
  }
  size_t reply_bytes = 0;
  for (auto _ : state) {
    const std::string reply = Qorn::mcp::HandleJsonRpc(request, {});
    reply_bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}

// Args: width, height.
void BM_CaptureReplayed(benchmark::State& state) {
  const int width = state.range(0), height = state.range(1);
  RecordingGrab frame;
  if (RenderInto(frame, width, height).status != 0 || frame.tiles.empty()) {
    state.SkipWithError("the render delivered no frame");
    return;
  }
  Qorn::Viewer& viewer = *Scene().scene.viewer;
  const auto software = viewer.readInput<VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {}).renderer;
  viewer.setRenderer(Tessel::MakeStrong<ReplayingRenderer>(frame));
  const std::string request = CaptureRequest(width, height);
  const std::string first = Qorn::mcp::HandleJsonRpc(request, {});
  if (first.find(R"("type":"image")") != std::string::npos) {
    for (auto _ : state) benchmark::DoNotOptimize(Qorn::mcp::HandleJsonRpc(request, {}).data());
  } else {
    state.SkipWithError(("capture failed: " + first.substr(0, 300)).c_str());
  }
  viewer.setRenderer(software);
}

// The replaying renderer alone, into the cheapest receiver. Args: width, height.
void BM_ReplayOnly(benchmark::State& state) {
  const int width = state.range(0), height = state.range(1);
  RecordingGrab frame;
  if (RenderInto(frame, width, height).status != 0 || frame.tiles.empty()) {
    state.SkipWithError("the render delivered no frame");
    return;
  }
  ReplayingRenderer replaying(frame);
  DiscardingGrab grab;
  for (auto _ : state) {
    replaying.render(grab, width, height, {}, {}, {});
    benchmark::DoNotOptimize(grab.checksum);
  }
}

void BM_RenderOnly(benchmark::State& state) {
  const int width = state.range(0), height = state.range(1);
  DiscardingGrab grab;
  if (RenderInto(grab, width, height).status != 0 || grab.checksum == 0) {
    state.SkipWithError("the render delivered no frame");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RenderInto(grab, width, height).status);
}

void BM_EncodeOnly(benchmark::State& state) {
  const int width = state.range(0), height = state.range(1);
  AssemblingGrab frame;
  RenderInto(frame, width, height);
  std::vector<uint8_t> png;
  if (!fpng::fpng_encode_image_to_memory(frame.pixels.data(), frame.width, frame.height, 3, png, 0)) {
    state.SkipWithError("the frame did not encode");
    return;
  }
  for (auto _ : state) {
    fpng::fpng_encode_image_to_memory(frame.pixels.data(), frame.width, frame.height, 3, png, 0);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(png.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.pixels.size());
}

// The render runs on every core, so CPU time is the whole process's: the
// main thread's alone would leave out the render's other threads.
BENCHMARK(BM_CaptureThroughEndpoint)->Args({800, 600})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureReplayed)->Args({800, 600})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayOnly)->Args({800, 600})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnly)->Args({800, 600})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)->Args({800, 600})->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The share of a whole capture that is neither rendering nor encoding, per
// size: the replayed capture less the encoding and the replay itself, against
// the render and that rest and encoding together.
void PrintShares(const tesk_bench::CpuSeconds& times) {
  for (const char* size : {"800/600", "1920/1080"}) {
    const auto milliseconds = [&](const std::string& name) {
      const auto found = times.find(name + "/" + size + "/process_time");
      return found == times.end() ? -1.0 : 1000 * found->second;
    };
    const double replayed = milliseconds("BM_CaptureReplayed"), replay = milliseconds("BM_ReplayOnly"),
                 render = milliseconds("BM_RenderOnly"), encode = milliseconds("BM_EncodeOnly");
    if (replayed <= 0 || replay < 0 || render < 0 || encode < 0) continue;
    const double rest = replayed - replay - encode, whole = render + encode + rest;
    std::printf("%s CPU: capture %.2f ms = render %.2f + encode %.2f + rest %.2f ms (rest %.1f%% of the whole)\n",
                size, whole, render, encode, rest, 100.0 * rest / whole);
  }
}

const bool kSharesAdded = tesk_bench::AddSummary(PrintShares);

}  // namespace
