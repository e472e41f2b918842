/*
 * Assembles a renderer's tiles into one top-down colour image and, when requested, a depth image,
 * encodes each as PNG, and turns the frame's camera and depth range into JSON. beginFrame sizes
 * the shared CaptureBuffers and resets the per-slot fill record. deliverTile copies each tile into
 * place with its rows flipped. endFrame zeroes the slots no regular tile covered, encodes the
 * images and reads the camera from the render context. The caller keeps the buffers, and reads the
 * results after endFrame through colorPng(), cameraDescription() and depthDescription().
 */
#include "mcp/viewers/screenshot_grab.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mcp/viewers/base64.h"
#include "mcp/viewers/png/png_encoder.h"

namespace Qorn::mcp::internal {
namespace {

constexpr double kOneIn65535 = 1.5259021896696422e-05;
constexpr double kOneIn255 = 0.00392156862745098;

VMCPJsonValue Vector(const double (&v)[3]) {
  VMCPJsonValue array = VMCPJsonValue::MakeArray();
  for (double component : v) array.push_back(component);
  return array;
}

void Store(const Qorn::VVector3& from, double (&to)[3]) {
  to[0] = from.x;
  to[1] = from.y;
  to[2] = from.z;
}

}  // namespace

// Capacity is counted rather than size, because capacity is what stays allocated, and depth is
// counted in bytes. Replacing the whole object with a fresh one drops every buffer's storage at
// once.
void CaptureBuffers::releaseIfLargerThan(size_t max_bytes) {
  const size_t held = color.capacity() + depth.capacity() * sizeof(uint16_t) + depthRgb.capacity() +
                      colorPng.capacity() + depthPng.capacity();
  if (held <= max_bytes) return;
  *this = CaptureBuffers();
}

ScreenshotGrab::ScreenshotGrab(bool alpha, bool depth, bool depth16, CaptureBuffers& buffers)
    : alpha_(alpha), depth_(depth), depth16_(depth16), buffers_(buffers) {
  // These are cleared here so that colorPng() and the depth image read empty when this capture
  // never reaches endFrame. Their capacity is kept for reuse.
  buffers_.colorPng.clear();
  buffers_.depthPng.clear();
}

ScreenshotGrab::Layer ScreenshotGrab::layer() {
  Layer layer;
  layer.formatCode = Layer::kColor | (alpha_ ? Layer::kAlpha : 0) | (depth_ ? Layer::kDepth : 0);
  layer.colorElement = &typeid(uint8_t);
  // No depth gives void, a 16-bit request gives uint16_t, and anything else gives uint8_t.
  // deliverTile reads tile.depth as this same type.
  layer.depthElement = !depth_ ? &typeid(void) : depth16_ ? &typeid(uint16_t) : &typeid(uint8_t);
  return layer;
}

bool ScreenshotGrab::beginFrame(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) {
  // Zero sizes are refused because the tile counts below divide by the tile sizes and subtract 1
  // from width and height.
  if (width == 0 || height == 0 || tileWidth == 0 || tileHeight == 0) return false;
  width_ = width;
  height_ = height;
  tileWidth_ = tileWidth;
  tileHeight_ = tileHeight;
  const size_t pixels = static_cast<size_t>(width) * height;
  buffers_.color.resize(pixels * channels());
  // This is ceiling division: a width of 1000 with tiles of 256 gives 4 columns, and the last one
  // covers 232 pixels.
  tileColumns_ = (width - 1) / tileWidth + 1;
  tileRows_ = (height - 1) / tileHeight + 1;
  colorSlotFilled_.assign(static_cast<size_t>(tileColumns_) * tileRows_, false);
  colorCleared_ = false;
  // Depth is zeroed every frame, so pixels that no tile covers read 0. Both depth widths are held
  // as 16-bit samples.
  if (depth_) buffers_.depth.assign(pixels, 0);
  begun_ = true;
  return true;
}

void ScreenshotGrab::deliverTile(const Tile& tile) {
  if (!begun_) return;
  const uint64_t x0 = static_cast<uint64_t>(tile.column) * tileWidth_;
  // A tile that starts right of the image is dropped. Past this check x0 < width_, so tile.column
  // is below tileColumns_ and the slot index stays in range.
  if (x0 >= width_) return;
  // Columns past the right edge are cut off: a tile at x0 = 768 with width 256 in a 1000-wide
  // image copies 232 pixels per row.
  const size_t count = std::min<uint64_t>(tile.width, width_ - x0);
  const size_t n = channels();
  const bool with_depth = depth_ && tile.depth != nullptr;
  if (tile.color) {
    const bool regular = tile.width == tileWidth_ && tile.height == tileHeight_ && tile.row < tileRows_;
    if (regular) {
      colorSlotFilled_[static_cast<size_t>(tile.row) * tileColumns_ + tile.column] = true;
    } else {
      // An irregular tile may cover only part of its slot, so the unfilled slots are zeroed before
      // its pixels are copied, and its pixels end up on top.
      clearUnfilledColor();
    }
  }
  for (uint32_t k = 0; k < tile.height; ++k) {
    // Tile row k is counted from the tile's bottom. With tileHeight 64, tile.row 1 and a full
    // tile, k = 0 lands on image row 127 and k = 63 on row 64.
    const uint64_t row = static_cast<uint64_t>(tile.row) * tileHeight_ + (tile.height - 1 - k);
    if (row >= height_) continue;
    const size_t target = row * width_ + x0;
    const size_t source = static_cast<size_t>(k) * tile.width;
    if (tile.color) std::memcpy(&buffers_.color[target * n], tile.color + source * n, count * n);
    if (!with_depth) continue;
    uint16_t* samples = &buffers_.depth[target];
    if (depth16_) {
      const uint16_t* block = static_cast<const uint16_t*>(tile.depth) + source;
      std::copy(block, block + count, samples);
    } else {
      const uint8_t* block = static_cast<const uint8_t*>(tile.depth) + source;
      std::copy(block, block + count, samples);
    }
  }
  // Only a frame that delivered depth gets a depth image in endFrame.
  if (with_depth) depthReceived_ = true;
}

void ScreenshotGrab::clearUnfilledColor() {
  // This runs at most once per frame; beginFrame resets colorCleared_.
  if (colorCleared_) return;
  colorCleared_ = true;
  const size_t n = channels();
  for (uint32_t row = 0; row < tileRows_; ++row) {
    for (uint32_t column = 0; column < tileColumns_; ++column) {
      if (colorSlotFilled_[static_cast<size_t>(row) * tileColumns_ + column]) continue;
      const size_t x0 = static_cast<size_t>(column) * tileWidth_;
      const size_t count = std::min<size_t>(tileWidth_, width_ - x0);
      const size_t y0 = static_cast<size_t>(row) * tileHeight_;
      const size_t y1 = std::min<size_t>(y0 + tileHeight_, height_);
      for (size_t y = y0; y < y1; ++y) std::memset(&buffers_.color[(y * width_ + x0) * n], 0, count * n);
    }
  }
}

bool ScreenshotGrab::endFrame(const Qorn::VRenderContext& context) {
  // This returns true even when nothing was captured; an empty colorPng() is what shows that the
  // frame was not completed.
  if (!begun_ || buffers_.color.empty()) return true;
  clearUnfilledColor();
  fpng::fpng_encode_image_to_memory(buffers_.color.data(), width_, height_, channels(), buffers_.colorPng, 0);

  const Qorn::VWorldView& view = context.views.getWorldView(context.view, 0);
  const auto triad = view.camera.getTriad();
  Store(view.camera.position, observer_);
  Store(triad[0], right_);
  Store(triad[1], up_);
  // Forward is the negated third axis of the camera triad.
  Store({-triad[2].x, -triad[2].y, -triad[2].z}, forward_);
  frustumLeft_ = view.left;
  frustumRight_ = view.right;
  frustumBottom_ = view.bottom;
  frustumTop_ = view.top;
  cameraCaptured_ = true;

  if (!depth_ || !depthReceived_) return true;
  encodeDepth();
  nearVal_ = view.nearVal;
  farVal_ = view.farVal;
  orthographic_ = view.orthographic;
  // Depth is marked linear only for a perspective view whose far value exceeds its near value.
  depthLinear_ = !orthographic_ && farVal_ > nearVal_;
  // With near 1 and far 101, 16-bit depth gets offset 1 and scale 100/65535, while 8-bit depth
  // gets offset 101 and scale -100/255.
  if (depthLinear_ && depth16_) {
    depthOffset_ = nearVal_;
    depthScale_ = (farVal_ - nearVal_) * kOneIn65535;
  } else if (depthLinear_) {
    depthOffset_ = farVal_;
    depthScale_ = (nearVal_ - farVal_) * kOneIn255;
  }
  return true;
}

void ScreenshotGrab::encodeDepth() {
  const std::vector<uint16_t>& samples = buffers_.depth;
  buffers_.depthRgb.resize(samples.size() * 3);
  uint8_t* out = buffers_.depthRgb.data();
  // Each 16-bit sample is split into red (the high byte) and green (the low byte), with blue set
  // to 0, because the encoder takes only 8-bit channels. So 0x1234 becomes 0x12, 0x34, 0.
  if (depth16_) {
    for (uint16_t sample : samples) {
      *out++ = static_cast<uint8_t>(sample >> 8);
      *out++ = static_cast<uint8_t>(sample & 0xFF);
      *out++ = 0;
    }
  } else {
    for (uint16_t sample : samples) {
      const uint8_t grey = static_cast<uint8_t>(sample & 0xFF);
      *out++ = grey;
      *out++ = grey;
      *out++ = grey;
    }
  }
  fpng::fpng_encode_image_to_memory(buffers_.depthRgb.data(), width_, height_, 3, buffers_.depthPng, 0);
  depthEncoded_ = !buffers_.depthPng.empty();
}

VMCPJsonValue ScreenshotGrab::cameraDescription() const {
  if (!cameraCaptured_) return VMCPJsonValue();
  VMCPJsonValue camera = VMCPJsonValue::MakeObject();
  camera["observer"] = Vector(observer_);
  camera["forward"] = Vector(forward_);
  camera["right"] = Vector(right_);
  camera["up"] = Vector(up_);
  camera["frustumLeft"] = frustumLeft_;
  camera["frustumRight"] = frustumRight_;
  camera["frustumBottom"] = frustumBottom_;
  camera["frustumTop"] = frustumTop_;
  return camera;
}

VMCPJsonValue ScreenshotGrab::depthDescription() const {
  if (!depthEncoded_) return VMCPJsonValue();
  VMCPJsonValue depth = VMCPJsonValue::MakeObject();
  depth["format"] = depth16_ ? "png16" : "png8";
  depth["width"] = static_cast<double>(width_);
  depth["height"] = static_cast<double>(height_);
  depth["linear"] = depthLinear_;
  if (depthLinear_) {
    depth["offset"] = depthOffset_;
    depth["scale"] = depthScale_;
  }
  depth["nearVal"] = nearVal_;
  depth["farVal"] = farVal_;
  depth["orthographic"] = orthographic_;
  depth["image"] = ImageContent(Base64Text(buffers_.depthPng));
  return depth;
}

std::string Base64Text(std::span<const uint8_t> bytes) {
  // The string is sized once from Base64Length, and WriteBase64 then fills it in place.
  std::string text(Base64Length(bytes.size()), '\0');
  WriteBase64(bytes, text.data());
  return text;
}

VMCPJsonValue ImageContent(std::string base64_png) {
  VMCPJsonValue image = VMCPJsonValue::MakeObject();
  image["mimeType"] = "image/png";
  image["data"] = std::move(base64_png);
  return image;
}

}  // namespace Qorn::mcp::internal
