// How frames reach a grab: tiles, layers, call order and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tesk/render/frame_delivery.h"
#include "tests/tesk/render/render_test_support.h"

namespace render_test {
namespace {

using Layer = VFrameBuffer::Grab::Layer;

// A frame whose every pixel and depth differs from its neighbours, so any
// misplaced row, column or tile shows.
Qorn::FrameImage PatternImage(int width, int height) {
  // The pattern has four channels and a depth per pixel. Blue is (x + y) % 251 + 1 and alpha is (x
  // * y) % 255 + 1, so neither is ever zero. Depth is the pixel's row-major index modulo 65536,
  // divided by 65535. For example, pixel (2, 3) gets red 15, green 40, blue 6 and alpha 7. In a
  // 300-wide frame its depth is 902 / 65535.
  Qorn::FrameImage image;
  const uint8_t clear[4] = {0, 0, 0, 0};
  image.reset(width, height, clear);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // pixelIndex gives the pixel's number. RGBA bytes are four per pixel, while depth takes one
      // float per pixel, indexed by the same number.
      uint8_t* pixel = &image.rgba[image.pixelIndex(x, y) * 4];
      pixel[0] = static_cast<uint8_t>(x * 7 + 1);
      pixel[1] = static_cast<uint8_t>(y * 13 + 1);
      pixel[2] = static_cast<uint8_t>((x + y) % 251 + 1);
      pixel[3] = static_cast<uint8_t>((x * y) % 255 + 1);
      image.depth[image.pixelIndex(x, y)] = static_cast<float>((x + y * width) % 65536) / 65535.0f;
    }
  return image;
}

// Only world view 0 is set, and it is orthographic, so the delivered depth can be checked straight
// against the depth stored in the pattern image.
Qorn::VRenderContext OrthographicContext() {
  Qorn::VRenderContext context;
  Qorn::VWorldView view;
  view.orthographic = true;  // window depth is the delivered share as it stands
  context.views.setWorldView(0, view);
  return context;
}

TEST(FrameDelivery, TilesReassembleToTheFrameAtAnySize) {
  // expectedTiles is ceil(width / 256) times ceil(height / 256). For example, 257x256 gives 2
  // columns by 1 row, 255x513 gives 1 by 3, and 600x520 gives 3 by 3, which is 9.
  struct Case {
    int width, height, expectedTiles;
  } kCases[] = {{1, 1, 1}, {256, 256, 1}, {257, 256, 2}, {300, 200, 2}, {255, 513, 3}, {600, 520, 9}};
  for (const auto& c : kCases) {
    for (bool alpha : {false, true}) {
      // With 0 depth bytes no depth tiles are expected. With 1 or 2 bytes there is one depth tile
      // per colour tile.
      for (int depthBytes : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (alpha ? " RGBA" : " RGB") +
                     " depth bytes " + std::to_string(depthBytes));
        const Qorn::FrameImage image = PatternImage(c.width, c.height);
        auto grab = Tessel::MakeStrong<AssemblingGrab>(alpha, depthBytes);
        Qorn::LayerRequest request;
        std::string reason;
        // DecodeLayer turns what the grab asks for in layer() into the request that DeliverFrame
        // then follows. On failure it fills reason, and the assertion prints it.
        ASSERT_TRUE(Qorn::DecodeLayer(grab->layer(), request, reason)) << reason;
        Qorn::TileBuffers tiles;
        ASSERT_TRUE(Qorn::DeliverFrame(*grab, image, request, OrthographicContext(), tiles, reason)) << reason;

        EXPECT_EQ(grab->tiles, c.expectedTiles);
        EXPECT_EQ(grab->depthTiles, depthBytes ? c.expectedTiles : 0);
        // The tile width stays 256 even for the 1x1 frame. It is not shrunk to the frame size.
        EXPECT_EQ(grab->tileWidth, 256u);
        EXPECT_EQ(grab->overhangNonZero, 0);
        int misplaced = 0;
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) {
            const uint8_t* expected = &image.rgba[image.pixelIndex(x, y) * 4];
            const auto actual = grab->pixel(x, y);
            // deliveries holds a per-pixel count. It must be exactly 1, so a pixel that
            // overlapping tiles write twice, or that no tile reaches, counts as misplaced. Alpha
            // is compared only when the grab asked for RGBA.
            bool same = grab->deliveries[y * c.width + x] == 1 && actual[0] == expected[0] &&
                        actual[1] == expected[1] && actual[2] == expected[2] && (!alpha || actual[3] == expected[3]);
            const int sample = (x + y * c.width) % 65536;
            // Two-byte depth must return the raw sample, which is the stored share times 65535.
            if (depthBytes == 2) same = same && grab->depthAt(x, y) == sample;
            // One-byte depth is inverted and scaled to 255. Sample 0 gives 255 and sample 65535
            // gives 0. Sample 902 gives lround((1 - 902 / 65535) * 255) = lround(251.49) = 251.
            if (depthBytes == 1) same = same && grab->depthAt(x, y) == std::lround((1 - sample / 65535.0) * 255);
            // Pixels are counted rather than checked one by one, so a broken frame reports one
            // number instead of one failure per pixel.
            misplaced += !same;
          }
        EXPECT_EQ(misplaced, 0);
      }
    }
  }
}

// A real scene is rendered at sizes that need several tiles. The test checks the exact sequence of
// grab calls, then checks that the drawn square survives the tile seams intact.
TEST_F(RenderTest, ATiledFrameArrivesInOrderAndEqualsTheFrameDrawnInOnePiece) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 4, "Perspective");
  MakeBackground("0.2 0.2 0.2");
  MakeSurface(Square(1.2f, -0.1f, 0.7f, 0), "1 0.5 0", Qorn::SurfaceDisplay::Style::kFlat);
  // 300x200 needs 2 tiles and 257x513 needs 2 columns by 3 rows, which is 6. Every frame has one
  // layer call, one begin call, its tiles and one end call.
  struct Case {
    int width, height;
    std::vector<std::string> calls;
  } kCases[] = {{300, 200, {"layer", "begin", "tile", "tile", "end"}},
                {257, 513, {"layer", "begin", "tile", "tile", "tile", "tile", "tile", "tile", "end"}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Rendered tiled = Render(viewer, c.width, c.height, /*alpha=*/true);
    ASSERT_EQ(tiled.result.status, 0) << tiled.result.reason;
    EXPECT_EQ(tiled.grab->calls, c.calls);

    // A square facing a camera that looks straight at it is drawn as a filled
    // rectangle: every pixel inside its bounds is covered, none outside, and
    // it crosses the seams between tiles, where a misplaced or repeated tile
    // would break it.
    const auto background = [](const std::array<int, 4>& pixel) {
      // A background of 0.2 on each channel arrives as 0.2 * 255 = 51, with alpha at full 255.
      return pixel == std::array<int, 4>{51, 51, 51, 255};
    };
    // left and top start past the frame and right and bottom start at -1, so the first covered
    // pixel sets all four. If nothing is covered, right stays -1 and the next assertion fails.
    int left = c.width, right = -1, top = c.height, bottom = -1, covered = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (!background(tiled.grab->pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
          ++covered;
        }
    ASSERT_GE(right, left) << "nothing drawn";
    // The covered count equals the bounding box's area only when the box has no holes. A tile
    // shifted or dropped inside it would leave some.
    EXPECT_EQ(covered, (right - left + 1) * (bottom - top + 1))
        << "not a filled rectangle: x " << left << ".." << right << ", y " << top << ".." << bottom;
    // left below 256 and right at 256 or more means the square spans the x = 256 boundary between
    // the first and second tile columns.
    EXPECT_LT(left, 256);
    EXPECT_GE(right, 256) << "the square does not cross the seam between the first two tile columns";
    int deliveredOnce = 0;
    for (int delivered : tiled.grab->deliveries) deliveredOnce += delivered == 1;
    EXPECT_EQ(deliveredOnce, c.width * c.height);
  }
}

// A grab that asks for something the renderer cannot give, or refuses.
class PickyGrab : public AssemblingGrab {
 public:
  // The base grab asks for RGB with no depth bytes, but layer() below rewrites the element types
  // the renderer is asked for.
  PickyGrab(const std::type_info* color, const std::type_info* depth) : AssemblingGrab(false, 0), color_(color), depth_(depth) {}
  Layer layer() override {
    Layer layer = AssemblingGrab::layer();
    // The depth flag is set on every request, so the depth element type is part of each one, even
    // when it is void.
    layer.formatCode |= Layer::kDepth;
    layer.colorElement = color_;
    layer.depthElement = depth_;
    return layer;
  }

 private:
  const std::type_info* color_;
  const std::type_info* depth_;
};

TEST_F(RenderTest, FramesThatCannotBeDeliveredFailWithAReasonAndDeliverNothing) {
  auto viewer = MakeViewer("View");
  MakeCamera();
  // The renderer is taken straight from the viewer's frame-buffer input and called directly with
  // empty scene objects. Only the size checks and the grab's requests can make it fail.
  const auto renderer = viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {}).renderer;
  ASSERT_TRUE(renderer);
  // reason is a substring the failure message must contain. refuse makes the grab itself turn the
  // frame down after the renderer has accepted it.
  struct Case {
    const char* name;
    int width, height;
    const std::type_info* color;
    const std::type_info* depth;
    bool refuse;
    const char* reason;
  } kCases[] = {
      {"zero width", 0, 10, &typeid(uint8_t), &typeid(void), false, "invalid frame size 0x10"},
      {"negative height", 10, -5, &typeid(uint8_t), &typeid(void), false, "invalid frame size 10x-5"},
      {"too wide", 20000, 10, &typeid(uint8_t), &typeid(void), false, "invalid frame size 20000x10"},
      {"too many pixels", 16384, 16384, &typeid(uint8_t), &typeid(void), false, "invalid frame size 16384x16384"},
      {"float colour", 10, 10, &typeid(float), &typeid(void), false, "colour element type"},
      {"32-bit depth", 10, 10, &typeid(uint8_t), &typeid(uint32_t), false, "depth element type"},
      {"refused", 10, 10, &typeid(uint8_t), &typeid(void), true, "refused the frame"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto grab = Tessel::MakeStrong<PickyGrab>(c.color, c.depth);
    grab->refuseFrame = c.refuse;
    const auto result = renderer->render(*grab, c.width, c.height, Qorn::VSceneObjects(), Qorn::VFrameBuffer(),
                                         Qorn::VRenderPrecision());
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    // Whatever the cause, a failed frame delivers no tile and never reaches endFrame.
    EXPECT_EQ(grab->tiles, 0);
    EXPECT_EQ(std::count(grab->calls.begin(), grab->calls.end(), "end"), 0);
  }
}

// Near equal to Far must fail with status 1 and a reason naming Far. The grab may have seen at
// most its layer call, so the check comes before beginFrame.
TEST_F(RenderTest, ACameraWithFarNotBeyondNearFailsTheRender) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  Set(camera, Qorn::CameraObject::kNear, "5");
  Set(camera, Qorn::CameraObject::kFar, "5");
  const Rendered frame = Render(viewer, 10, 10);
  EXPECT_EQ(frame.result.status, 1);
  EXPECT_NE(frame.result.reason.find("Far"), std::string::npos) << frame.result.reason;
  EXPECT_TRUE(frame.grab->calls.empty() || frame.grab->calls == std::vector<std::string>{"layer"});
}

}  // namespace
}  // namespace render_test
