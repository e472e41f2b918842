// Cost of a whole screenshot capture as a client asks for it: tools/call of
// capture_screenshot through HandleJsonRpc, from the request text to the
// reply text (render, tile assembly, PNG, Base64, reply JSON), next to the
// two parts a capture cannot avoid, the render alone and the PNG encoding
// alone, on the same scene and sizes. The summary at the end gives, per
// size, the share of the whole that is neither rendering nor encoding.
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

BENCHMARK(BM_CaptureThroughEndpoint)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOnly)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOnly)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The share of a whole capture that is neither rendering nor encoding, per
// size, from the CPU times of the three benchmarks above.
void PrintShares(const tesk_bench::CpuSeconds& times) {
  for (const char* size : {"800/600", "1920/1080"}) {
    const auto milliseconds = [&](const std::string& name) {
      const auto found = times.find(name + "/" + size);
      return found == times.end() ? -1.0 : 1000 * found->second;
    };
    const double whole = milliseconds("BM_CaptureThroughEndpoint"), render = milliseconds("BM_RenderOnly"),
                 encode = milliseconds("BM_EncodeOnly");
    if (whole <= 0 || render < 0 || encode < 0) continue;
    const double other = whole - render - encode;
    std::printf("%s CPU: capture %.2f ms = render %.2f + encode %.2f + other %.2f ms (other %.1f%% of the whole)\n",
                size, whole, render, encode, other, 100.0 * other / whole);
  }
}

const bool kSharesAdded = tesk_bench::AddSummary(PrintShares);

}  // namespace
