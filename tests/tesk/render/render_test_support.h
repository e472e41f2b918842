#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tesk/catalogue/display_modules.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/data/shared_data.h"
#include "tesk/render/viewer.h"
#include "tests/tesk/scene_test_support.h"

namespace render_test {

using Qorn::VFrameBuffer;

// A frame receiver that records the order of the calls and puts the tiles
// together the way a capture does: block row k of tile row r is frame row
// r * tileHeight + (tileHeight - 1 - k); whatever lies outside the frame is
// dropped. It counts how often each pixel was delivered.
class AssemblingGrab : public VFrameBuffer::Grab {
 public:
  AssemblingGrab(bool alpha, int depthBytes) : alpha_(alpha), depthBytes_(depthBytes) {}

  Layer layer() override {
    calls.push_back("layer");
    Layer layer;
    layer.formatCode = Layer::kColor | (alpha_ ? Layer::kAlpha : 0) | (depthBytes_ ? Layer::kDepth : 0);
    if (depthBytes_ == 1) layer.depthElement = &typeid(uint8_t);
    if (depthBytes_ == 2) layer.depthElement = &typeid(uint16_t);
    return layer;
  }
  bool beginFrame(uint32_t w, uint32_t h, uint32_t tw, uint32_t th) override {
    calls.push_back("begin");
    width = w;
    height = h;
    tileWidth = tw;
    tileHeight = th;
    color.assign(static_cast<size_t>(w) * h * channels(), 0);
    depth.assign(static_cast<size_t>(w) * h, 0);
    deliveries.assign(static_cast<size_t>(w) * h, 0);
    return !refuseFrame;
  }
  void deliverTile(const Tile& tile) override {
    calls.push_back("tile");
    ++tiles;
    if (tile.depth) ++depthTiles;
    for (uint32_t k = 0; k < tile.height; ++k) {
      const uint64_t row = static_cast<uint64_t>(tile.row) * tileHeight + (tile.height - 1 - k);
      for (uint32_t i = 0; i < tile.width; ++i) {
        const uint64_t column = static_cast<uint64_t>(tile.column) * tileWidth + i;
        const size_t source = static_cast<size_t>(k) * tile.width + i;
        if (row >= height || column >= width) {
          for (int c = 0; c < channels(); ++c) overhangNonZero += tile.color[source * channels() + c] != 0;
          continue;
        }
        const size_t pixel = row * width + column;
        ++deliveries[pixel];
        for (int c = 0; c < channels(); ++c) color[pixel * channels() + c] = tile.color[source * channels() + c];
        if (tile.depth && depthBytes_ == 1) depth[pixel] = static_cast<const uint8_t*>(tile.depth)[source];
        if (tile.depth && depthBytes_ == 2) depth[pixel] = static_cast<const uint16_t*>(tile.depth)[source];
      }
    }
  }
  bool endFrame(const Qorn::VRenderContext& context) override {
    calls.push_back("end");
    view = context.views.getWorldView(context.view, 0);
    return true;
  }

  int channels() const { return alpha_ ? 4 : 3; }
  // Colour of pixel (x, y), y from the top; alpha 255 without an alpha channel.
  std::array<int, 4> pixel(uint32_t x, uint32_t y) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * channels();
    return {color[at], color[at + 1], color[at + 2], alpha_ ? color[at + 3] : 255};
  }
  uint16_t depthAt(uint32_t x, uint32_t y) const { return depth[static_cast<size_t>(y) * width + x]; }

  bool refuseFrame = false;
  std::vector<std::string> calls;
  uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
  int tiles = 0, depthTiles = 0;
  int overhangNonZero = 0;  // colour bytes outside the frame that are not 0
  std::vector<uint8_t> color;    // rows top-down
  std::vector<uint16_t> depth;   // rows top-down, 8-bit samples widened
  std::vector<int> deliveries;   // per pixel
  Qorn::VWorldView view;

 private:
  const bool alpha_;
  const int depthBytes_;
};

// Fires an action input of object through context, as a click on it would,
// and runs the updates that follow.
inline void Fire(const Tessel::StrongPtr<Qorn::VObject>& object, const std::string& action,
                 const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  auto parameter = object->getSlot(action)->getParameter();
  auto value = parameter->getValue(context);
  auto& typed = dynamic_cast<const Qorn::VTypedValueBase<Tessel::StrongPtr<Qorn::VAction>>&>(*value);
  typed.getValue()->emitAction(context, parameter);
  Qorn::VScheduler::runPending();
}

struct Rendered {
  VFrameBuffer::RenderResult result;
  Tessel::StrongPtr<AssemblingGrab> grab;
};

constexpr std::array<int, 4> kRed{255, 0, 0, 255};
constexpr std::array<int, 4> kGreen{0, 255, 0, 255};
constexpr std::array<int, 4> kBlue{0, 0, 255, 255};

// Builds scenes of viewers, cameras, backgrounds and display modules in the
// real host, and renders them with the viewers' own renderers.
class RenderTest : public host_test::HostTest {
 protected:
  static Tessel::StrongPtr<Qorn::Viewer> MakeViewer(const std::string& name) {
    return Qorn::VObject::create<Qorn::Viewer>(name);
  }
  static Tessel::StrongPtr<Qorn::CameraObject> MakeCamera() {
    return Qorn::VObject::create<Qorn::CameraObject>("Camera");
  }
  // A background of a flat colour (given as text, "r g b").
  static Tessel::StrongPtr<Qorn::BackgroundObject> MakeBackground(const std::string& color) {
    auto background = Qorn::VObject::create<Qorn::BackgroundObject>("Background");
    Set(background, Qorn::BackgroundObject::kColor, color);
    return background;
  }
  static Tessel::StrongPtr<Qorn::SurfaceDisplay> MakeSurface(
      Qorn::data::TriangleMesh mesh, const std::string& color,
      Qorn::SurfaceDisplay::Style style = Qorn::SurfaceDisplay::Style::kFlat) {
    auto surface = Qorn::VObject::create<Qorn::SurfaceDisplay>("Surface", style);
    surface->getSlot(Qorn::SurfaceDisplay::kInput)
        ->ownParameter()
        ->notifyValueChange(Qorn::MakeValue(Qorn::data::Share(std::move(mesh))), {});
    Set(surface, Qorn::DisplayInputs::kColor, color);
    return surface;
  }

  static void Set(const Tessel::StrongPtr<Qorn::VObject>& object, const std::string& input, const std::string& text,
                  const Tessel::StrongPtr<Qorn::ValuePool>& context = {}) {
    auto slot = object->getSlot(input);
    ASSERT_TRUE(slot) << input;
    ASSERT_TRUE(slot->ownParameter()->setValueFromText(text, context)) << input << " = " << text;
  }
  // Looks along -z from (0, 0, distance) at the origin.
  static void LookDownZ(const Tessel::StrongPtr<Qorn::CameraObject>& camera, double distance,
                        const std::string& projection, const Tessel::StrongPtr<Qorn::ValuePool>& context = {}) {
    Set(camera, Qorn::CameraObject::kPosition, "0 0 " + std::to_string(distance), context);
    Set(camera, Qorn::CameraObject::kTarget, "0 0 0", context);
    Set(camera, Qorn::CameraObject::kUp, "0 1 0", context);
    Set(camera, Qorn::CameraObject::kProjection, projection, context);
  }

  static Rendered Render(const Tessel::StrongPtr<Qorn::Viewer>& viewer, int width, int height, bool alpha = false,
                         int depthBytes = 0) {
    Rendered rendered{{}, Tessel::MakeStrong<AssemblingGrab>(alpha, depthBytes)};
    const auto context = viewer->valuePool();
    const auto frameBuffer = viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, context);
    const auto objects = viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, context);
    EXPECT_TRUE(frameBuffer.renderer) << "the viewer has no renderer";
    if (frameBuffer.renderer)
      rendered.result = frameBuffer.renderer->render(*rendered.grab, width, height, objects, frameBuffer,
                                                     Qorn::VRenderPrecision());
    return rendered;
  }
};

// A square in the plane z = depth, centred on (cx, cy), half-size h, facing +z.
inline Qorn::data::TriangleMesh Square(float cx, float cy, float h, float depth) {
  Qorn::data::TriangleMesh mesh;
  mesh.vertices = {{cx - h, cy - h, depth}, {cx + h, cy - h, depth}, {cx + h, cy + h, depth}, {cx - h, cy + h, depth}};
  mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
  return mesh;
}

}  // namespace render_test
