#pragma once

#include <string>
#include <vector>

#include "tesk/core/thread_pool.h"
#include "tesk/render/frame_buffer.h"
#include "tesk/render/frame_image.h"

namespace Qorn {

// Tiles are square blocks of this many pixels across; the last column and
// row of tiles overhang the frame when its size is not a multiple of it.
constexpr uint32_t kTileSize = 256;

// Which parts of the frame a grab asked for, decoded from its Layer.
struct LayerRequest {
  int channels = 3;          // 3 (RGB) or 4 (RGBA)
  int depthBytes = 0;        // 0 (no depth), 1 or 2
};

// Decodes layer; returns false with a reason when it asks for an element
// type this renderer cannot deliver (colour other than 8-bit unsigned, depth
// other than 8- or 16-bit unsigned or none).
bool DecodeLayer(const VFrameBuffer::Grab::Layer& layer, LayerRequest& request, std::string& reason);

// Hands a drawn frame to grab: beginFrame (frame and tile size), one
// deliverTile per tile (tile rows left to right, top to bottom; within a
// tile, pixel rows bottom-up, so block row k is frame row
// tileRow * kTileSize + (kTileSize - 1 - k); overhanging pixels are zero),
// then endFrame with context. Returns false with a reason when the grab
// refuses the frame or fails to end it.
//
// Depth samples are the LINEAR eye distance d between the view's near and
// far values, not the window depth of the projection:
//   16-bit: v = (d - near) / (far - near) * 65535  (0 at near, 65535 at far)
//   8-bit:  v = (far - d) / (far - near) * 255     (255 at near, 0 at far)
// so that near + v * (far - near) / 65535 and far + v * (near - far) / 255
// give the distance back for a perspective view. Where nothing was drawn the
// sample is the far value. For an orthographic view the same shares are
// delivered (window depth is linear there already).
//
// The blocks of one row of tiles are filled on the pool's threads, then
// delivered one by one on the calling thread. tiles is scratch space that a
// renderer keeps between frames (a block per tile column), so the blocks are
// not allocated afresh per frame.
struct TileBuffers {
  std::vector<uint8_t> color;
  std::vector<uint8_t> depth8;
  std::vector<uint16_t> depth16;
};
bool DeliverFrame(VFrameBuffer::Grab& grab, const FrameImage& image, const LayerRequest& request,
                  const VRenderContext& context, TileBuffers& tiles, std::string& reason,
                  ThreadPool& pool = ThreadPool::Shared());

}  // namespace Qorn
