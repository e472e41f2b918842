#pragma once

// Drives the viewer tools as a client does (tools/call through
// HandleJsonRpc) on scenes built in the host stand-in, decodes the images
// they return, and offers a renderer whose frames are known pixel for pixel.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mcp/json/json_value.h"
#include "tesk/catalogue/camera_object.h"
#include "tesk/catalogue/display_modules.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/data/shared_data.h"
#include "tesk/render/frame_buffer.h"
#include "tesk/render/viewer.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace viewer_test {

using Qorn::mcp::VMCPJsonValue;
using Context = Tessel::StrongPtr<Qorn::ValuePool>;
using ObjectPtr = Tessel::StrongPtr<Qorn::VObject>;

inline VMCPJsonValue Args(std::initializer_list<std::pair<const std::string, VMCPJsonValue>> members) {
  return tesk::test::Object(members);
}

inline VMCPJsonValue Strings(std::initializer_list<const char*> texts) {
  VMCPJsonValue array = VMCPJsonValue::MakeArray();
  for (const char* text : texts) array.push_back(text);
  return array;
}

inline std::vector<uint8_t> DecodeBase64(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t value = kAlphabet.find(c);
    if (value == std::string::npos) {
      ADD_FAILURE() << "not Base64: " << c;
      return {};
    }
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// A PNG decoded by libpng: rows top-down, `channels` bytes per pixel as the
// file stores them (3 or 4).
struct DecodedImage {
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* at(uint32_t x, uint32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

inline DecodedImage DecodePng(const std::vector<uint8_t>& png) {
  DecodedImage decoded;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << "libpng refuses the PNG: " << image.message;
    return decoded;
  }
  decoded.channels = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
  image.format = decoded.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << "libpng cannot decode the PNG: " << image.message;
    png_image_free(&image);
    return DecodedImage();
  }
  return decoded;
}

// One tools/call answered: the tool's own reply (the text item, parsed) and
// the images of the result, in the order of the content items.
struct ToolResult {
  VMCPJsonValue reply;
  std::vector<DecodedImage> images;
  bool isError = false;

  // A capture's colour image comes after its depth image, because the
  // endpoint lifts images out of the reply in key order ("depth" < "image").
  const DecodedImage& color() const { return images.back(); }
  const DecodedImage& depth() const { return images.front(); }
};

inline ToolResult CallTool(const std::string& tool, const VMCPJsonValue& args, const Context& context = {}) {
  const VMCPJsonValue result = tesk::test::CallResult(tool, args, context);
  ToolResult answer;
  for (const VMCPJsonValue& item : result["content"].asArray()) {
    if (item["type"].asString("") == "image") {
      EXPECT_EQ(item["mimeType"].asString(""), "image/png");
      answer.images.push_back(DecodePng(DecodeBase64(item["data"].asString(""))));
    } else if (item["type"].asString("") == "text") {
      answer.reply = tesk::test::Parse(item["text"].asString(""));
    }
  }
  answer.isError = result["isError"].asBool(false);
  EXPECT_EQ(answer.isError, !answer.reply["success"].asBool(false)) << result.dump().substr(0, 2000);
  return answer;
}

// The frame PatternRenderer draws: every pixel's colour and depth follow
// from its position (x from the left, y from the top), so any misplaced,
// flipped or dropped pixel shows.
inline uint8_t PatternColor(uint32_t x, uint32_t y, int channel) {
  const uint32_t values[4] = {x * 7 + y, y * 3 + x * 2 + 1, x ^ (y * 5), 255 - ((x + y) % 200)};
  return static_cast<uint8_t>(values[channel]);
}
inline uint16_t PatternDepth16(uint32_t x, uint32_t y) { return static_cast<uint16_t>(x * 613 + y * 1771 + 257); }
inline uint8_t PatternDepth8(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 5 + y * 11); }

// A renderer installed by a test: it follows the host's call order (layer,
// begin, tiles with rows bottom-up, end) with a small tile size, so the last
// tiles overhang the frame (their overhang is filled with noise), and
// hands over the world view the test sets.
class PatternRenderer : public Qorn::VFrameBuffer::Renderer {
 public:
  uint32_t tileWidth = 7, tileHeight = 5;
  bool deliverDepth = true;
  Qorn::VWorldView view;
  uint8_t tint = 0;  // added to every red byte, to change the frame
  Qorn::VFrameBuffer::RenderResult failure;  // returned instead of a frame when status is not 0
  std::function<void()> duringRender;        // runs between frame begin and the tiles
  Qorn::VFrameBuffer::Grab::Layer lastLayer;
  int renders = 0;

  Qorn::VFrameBuffer::RenderResult render(Qorn::VFrameBuffer::Grab& grab, int32_t width, int32_t height,
                                          const Qorn::VSceneObjects&, const Qorn::VFrameBuffer&,
                                          const Qorn::VRenderPrecision&) override {
    ++renders;
    if (failure.status != 0) return failure;
    using Layer = Qorn::VFrameBuffer::Grab::Layer;
    lastLayer = grab.layer();
    const int channels = (lastLayer.formatCode & Layer::kAlpha) ? 4 : 3;
    const bool depth = deliverDepth && (lastLayer.formatCode & Layer::kDepth);
    const bool depth16 = *lastLayer.depthElement == typeid(uint16_t);
    if (!grab.beginFrame(width, height, tileWidth, tileHeight)) return {1, "frame refused"};
    if (duringRender) duringRender();
    std::vector<uint8_t> color(tileWidth * tileHeight * channels);
    std::vector<uint16_t> depth16Block(tileWidth * tileHeight);
    std::vector<uint8_t> depth8Block(tileWidth * tileHeight);
    for (uint32_t row = 0; row * tileHeight < static_cast<uint32_t>(height); ++row) {
      for (uint32_t column = 0; column * tileWidth < static_cast<uint32_t>(width); ++column) {
        for (uint32_t k = 0; k < tileHeight; ++k) {
          const uint32_t y = row * tileHeight + (tileHeight - 1 - k);
          for (uint32_t i = 0; i < tileWidth; ++i) {
            const uint32_t x = column * tileWidth + i;
            const bool inside = x < static_cast<uint32_t>(width) && y < static_cast<uint32_t>(height);
            const size_t at = k * tileWidth + i;
            for (int c = 0; c < channels; ++c) color[at * channels + c] = inside ? PatternColor(x, y, c) + (c == 0 ? tint : 0) : 0xA5;
            depth16Block[at] = inside ? PatternDepth16(x, y) : 0xA5A5;
            depth8Block[at] = inside ? PatternDepth8(x, y) : 0xA5;
          }
        }
        Qorn::VFrameBuffer::Grab::Tile tile{column, row, tileWidth, tileHeight, color.data(), nullptr};
        if (depth) tile.depth = depth16 ? static_cast<const void*>(depth16Block.data()) : depth8Block.data();
        grab.deliverTile(tile);
      }
    }
    Qorn::VRenderContext context;
    context.views.setWorldView(0, view);
    grab.endFrame(context);
    return {};
  }
};

// Scenes of viewers and what they show; SceneTest takes them out again.
class ViewerToolTest : public tesk::test::SceneTest {
 protected:
  // A viewer drawn by a PatternRenderer.
  Tessel::StrongPtr<Qorn::Viewer> AddPatternViewer(const std::string& name,
                                                   const Tessel::StrongPtr<PatternRenderer>& renderer) {
    auto viewer = Add<Qorn::Viewer>(name);
    viewer->setRenderer(renderer);
    return viewer;
  }

  Tessel::StrongPtr<Qorn::SurfaceDisplay> AddSurface(const std::string& name, Qorn::data::TriangleMesh mesh,
                                                     const std::string& color) {
    auto surface = Add<Qorn::SurfaceDisplay>(name, Qorn::SurfaceDisplay::Style::kFlat);
    surface->getSlot(Qorn::SurfaceDisplay::kInput)
        ->ownParameter()
        ->notifyValueChange(Qorn::MakeValue(Qorn::data::Share(std::move(mesh))), {});
    Set(surface, Qorn::DisplayInputs::kColor, color);
    return surface;
  }

  static void Set(const ObjectPtr& object, const std::string& input, const std::string& text,
                  const Context& context = {}) {
    auto slot = object->getSlot(input);
    ASSERT_TRUE(slot) << input;
    ASSERT_TRUE(slot->ownParameter()->setValueFromText(text, context)) << input << " = " << text;
  }
};

// A square of side 2 * half in the plane z = 0, facing +z.
inline Qorn::data::TriangleMesh Square(float half) {
  Qorn::data::TriangleMesh mesh;
  mesh.vertices = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
  mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
  return mesh;
}

}  // namespace viewer_test
