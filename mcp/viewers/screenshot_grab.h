#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mcp/host/render.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp::internal {

// The large per-frame buffers of a capture. Captures run one at a time, so
// one set serves them all and keeps its capacity from frame to frame: a
// fresh buffer of a few megabytes costs more in first-touch page faults
// than the encoding that fills it.
struct CaptureBuffers {
  std::vector<uint8_t> color;      // width x height x channels, rows top-down
  std::vector<uint16_t> depth;     // width x height samples, rows top-down
  std::vector<uint8_t> depthRgb;   // the depth samples as a 3-channel image
  std::vector<uint8_t> colorPng;
  std::vector<uint8_t> depthPng;

  // Frees the buffers when together they hold more than max_bytes, so that
  // one very large capture does not pin its memory for the process's life.
  void releaseIfLargerThan(size_t max_bytes);
};

// Receives one captured frame from the host renderer: puts the tiles
// together (rows arrive bottom-up), encodes the colour as PNG and, when
// asked, the depth as a second PNG, and records the camera of the frame.
//
// The renderer calls layer(), beginFrame(), deliverTile() per tile and
// endFrame() in that order, on one thread. The buffers belong to the caller,
// who keeps them untouched from the render until it has read the results.
class ScreenshotGrab : public Qorn::VFrameBuffer::Grab {
 public:
  ScreenshotGrab(bool alpha, bool depth, bool depth16, CaptureBuffers& buffers);

  Layer layer() override;
  // Refuses a frame with a side of 0 or with tiles of no size.
  bool beginFrame(uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) override;
  void deliverTile(const Tile& tile) override;
  bool endFrame(const Qorn::VRenderContext& context) override;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool depthRequested() const { return depth_; }
  // The encoded colour image; empty when no frame was completed.
  const std::vector<uint8_t>& colorPng() const { return buffers_.colorPng; }

  // {"observer", "forward", "right", "up": [x, y, z], "frustumLeft",
  // "frustumRight", "frustumBottom", "frustumTop"}, or Null when the frame
  // did not end.
  VMCPJsonValue cameraDescription() const;
  // The "depth" member of the reply: format, size, the mapping of samples
  // to distances (offset and scale only when linear), near and far, the
  // projection and the depth image; Null when no depth image was made.
  VMCPJsonValue depthDescription() const;

 private:
  int channels() const { return alpha_ ? 4 : 3; }
  void encodeDepth();
  // Zeroes the colour of every tile slot that no regular tile has filled, so
  // the frame reads as if it had been cleared before the tiles arrived.
  void clearUnfilledColor();

  const bool alpha_, depth_, depth16_;
  CaptureBuffers& buffers_;
  uint32_t width_ = 0, height_ = 0, tileWidth_ = 0, tileHeight_ = 0;
  bool begun_ = false;
  // The colour buffer is not cleared up front: a regular tile (of the
  // announced size) overwrites its whole slot, and only the slots none
  // filled are cleared, once, before the first irregular tile or the encoding.
  uint32_t tileColumns_ = 0, tileRows_ = 0;
  std::vector<bool> colorSlotFilled_;
  bool colorCleared_ = false;
  bool depthReceived_ = false, depthEncoded_ = false, cameraCaptured_ = false, depthLinear_ = false;
  double depthOffset_ = 0, depthScale_ = 0;
  double nearVal_ = 0, farVal_ = 0;
  bool orthographic_ = false;
  double observer_[3] = {0, 0, 0};
  double forward_[3] = {0, 0, 1};
  double right_[3] = {1, 0, 0};
  double up_[3] = {0, 1, 0};
  double frustumLeft_ = 0, frustumRight_ = 0, frustumBottom_ = 0, frustumTop_ = 0;
};

// The Base64 text of bytes, written once into a string of its final size.
std::string Base64Text(std::span<const uint8_t> bytes);

// {"data": base64_png, "mimeType": "image/png"}: the shape the endpoint
// turns into an image content item. Takes the text over without copying it.
VMCPJsonValue ImageContent(std::string base64_png);

}  // namespace Qorn::mcp::internal
