#include <gtest/gtest.h>

#include <vector>

#include "mcp/viewers/screenshot_grab.h"
#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

using Qorn::mcp::internal::CaptureBuffers;
using Qorn::mcp::internal::ScreenshotGrab;

constexpr uint32_t kWidth = 9, kHeight = 7, kTileWidth = 4, kTileHeight = 3;

struct Delivery {
  uint32_t column, row, width, height;
  uint8_t value;  // every byte of the tile
};

// One RGB frame of kWidth x kHeight from the deliveries, through the grab,
// decoded from its PNG.
DecodedImage Capture(CaptureBuffers& buffers, const std::vector<Delivery>& deliveries) {
  ScreenshotGrab grab(false, false, false, buffers);
  EXPECT_TRUE(grab.beginFrame(kWidth, kHeight, kTileWidth, kTileHeight));
  for (const Delivery& delivery : deliveries) {
    const std::vector<uint8_t> color(size_t{delivery.width} * delivery.height * 3, delivery.value);
    grab.deliverTile({delivery.column, delivery.row, delivery.width, delivery.height, color.data(), nullptr});
  }
  Qorn::VRenderContext context;
  context.views.setWorldView(0, Qorn::VWorldView());
  grab.endFrame(context);
  return DecodePng(grab.colorPng());
}

// What the frame holds when it starts cleared and each tile's pixels land
// where its rows (bottom-up) and columns put them.
std::vector<uint8_t> Expected(const std::vector<Delivery>& deliveries) {
  std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 3, 0);
  for (const Delivery& delivery : deliveries) {
    for (uint32_t k = 0; k < delivery.height; ++k) {
      const uint32_t y = delivery.row * kTileHeight + (delivery.height - 1 - k);
      for (uint32_t i = 0; i < delivery.width; ++i) {
        const uint32_t x = delivery.column * kTileWidth + i;
        if (x >= kWidth || y >= kHeight) continue;
        for (int c = 0; c < 3; ++c) frame[(size_t{y} * kWidth + x) * 3 + c] = delivery.value;
      }
    }
  }
  return frame;
}

// The buffers come from an earlier capture full of other bytes, so any
// pixel the new frame does not clear or overwrite would show.
TEST(ScreenshotGrab, PixelsNoTileWroteAreBlackWhateverTheBuffersHeldBefore) {
  std::vector<Delivery> every_tile;
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t column = 0; column < 3; ++column) every_tile.push_back({column, row, kTileWidth, kTileHeight, 0xEE});
  }
  const struct {
    const char* name;
    std::vector<Delivery> deliveries;
  } kCases[] = {
      {"every tile", every_tile},
      {"no tile", {}},
      {"some tiles missing", {{0, 0, 4, 3, 10}, {2, 1, 4, 3, 20}, {1, 2, 4, 3, 30}}},
      {"a smaller tile among regular ones", {{0, 0, 4, 3, 10}, {1, 1, 2, 2, 20}, {2, 2, 4, 3, 30}}},
      {"a wider tile reaching into the next slot", {{0, 1, 6, 3, 40}, {2, 0, 4, 3, 50}}},
      {"a tile beyond the frame", {{3, 0, 4, 3, 60}, {0, 3, 4, 3, 70}, {1, 1, 4, 3, 80}}},
      {"a slot delivered twice", {{1, 1, 4, 3, 90}, {1, 1, 2, 1, 100}}},
  };
  for (const auto& test : kCases) {
    CaptureBuffers buffers;
    Capture(buffers, every_tile);
    const DecodedImage image = Capture(buffers, test.deliveries);
    ASSERT_EQ(image.width, kWidth) << test.name;
    ASSERT_EQ(image.height, kHeight) << test.name;
    EXPECT_EQ(image.pixels, Expected(test.deliveries)) << test.name;
  }
}

}  // namespace
}  // namespace viewer_test
