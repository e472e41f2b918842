/*
 * Turns a rendered FrameImage into the tiles a VFrameBuffer::Grab receives. DecodeLayer first maps
 * the receiver's Layer to channels and depth bytes. DeliverFrame then fills one row of tiles at a
 * time in parallel and hands them to the grab in order, between beginFrame and endFrame. Tiles
 * hold rows bottom-up, and the parts that overhang the frame are zeroed.
 */
#include "tesk/render/frame_delivery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tesk/render/view_matrices.h"

namespace Qorn {

namespace {

using Layer = VFrameBuffer::Grab::Layer;

// The frame row that row k of a tile block in tile row `row` shows.
int FrameRowOf(uint32_t row, uint32_t k) { return static_cast<int>(row * kTileSize + (kTileSize - 1 - k)); }

// Writes kTileSize rows of kTileSize pixels; a block row at or past the frame's height is zeroed,
// and the columns past the frame's width are zeroed after the copy.
void FillColorTile(const FrameImage& image, int channels, uint32_t column, uint32_t row, uint8_t* tile) {
  const size_t tileRowBytes = static_cast<size_t>(kTileSize) * channels;
  const int x0 = static_cast<int>(column * kTileSize);
  const int copyWidth = std::min<int>(kTileSize, image.width - x0);
  for (uint32_t k = 0; k < kTileSize; ++k) {
    const int frameRow = FrameRowOf(row, k);
    uint8_t* target = tile + k * tileRowBytes;
    // Only the overhang is cleared; the frame's pixels overwrite the rest.
    if (frameRow >= image.height) {
      std::fill(target, target + tileRowBytes, uint8_t{0});
      continue;
    }
    // The image stores four bytes per pixel, so the byte offset is the pixel index times 4.
    const uint8_t* source = &image.rgba[image.pixelIndex(x0, frameRow) * 4];
    if (channels == 4) {
      std::memcpy(target, source, static_cast<size_t>(copyWidth) * 4);
    } else {
      // Whole pixels are moved, one word each: the alpha byte lands where the
      // next pixel's red goes and is overwritten by it. The last pixel moves
      // only its three bytes, so nothing is written past the row's pixels.
      for (int x = 0; x + 1 < copyWidth; ++x) std::memcpy(target + x * 3, source + x * 4, 4);
      std::memcpy(target + (copyWidth - 1) * 3, source + (copyWidth - 1) * 4, 3);
    }
    std::fill(target + static_cast<size_t>(copyWidth) * channels, target + tileRowBytes, uint8_t{0});
  }
}

// Depth is clamped to 0..1 and scaled; 8-bit samples store 1 - share. Example: share 0.25 gives
// 191 as 8-bit and 16384 as 16-bit.
template <class Sample>
void FillDepthTile(const FrameImage& image, const VWorldView& view, uint32_t column, uint32_t row, Sample* tile) {
  constexpr bool kEightBit = sizeof(Sample) == 1;
  constexpr double kMaximum = kEightBit ? 255.0 : 65535.0;
  const int x0 = static_cast<int>(column * kTileSize);
  const int copyWidth = std::min<int>(kTileSize, image.width - x0);
  for (uint32_t k = 0; k < kTileSize; ++k) {
    const int frameRow = FrameRowOf(row, k);
    Sample* target = tile + k * kTileSize;
    if (frameRow >= image.height) {
      std::fill(target, target + kTileSize, Sample{0});
      continue;
    }
    std::fill(target + copyWidth, target + kTileSize, Sample{0});
    const float* source = &image.depth[image.pixelIndex(x0, frameRow)];
    for (int x = 0; x < copyWidth; ++x) {
      const double share = std::clamp(LinearDepthShare(source[x], view), 0.0, 1.0);
      target[x] = static_cast<Sample>(std::lround((kEightBit ? 1.0 - share : share) * kMaximum));
    }
  }
}

}  // namespace

// Example: kColor|kAlpha|kDepth with a uint16_t depth element gives 4 channels and 2 depth bytes.
// Without the kDepth bit, or with a void element, depthBytes stays 0 and the call succeeds.
bool DecodeLayer(const Layer& layer, LayerRequest& request, std::string& reason) {
  if (layer.colorElement == nullptr || *layer.colorElement != typeid(uint8_t)) {
    reason = "the frame receiver asks for a colour element type other than 8-bit unsigned, which this renderer "
             "does not produce";
    return false;
  }
  request.channels = (layer.formatCode & Layer::kAlpha) ? 4 : 3;
  // Reset before the early return, so a reused request never keeps a depth size from an earlier
  // layer.
  request.depthBytes = 0;
  if (!(layer.formatCode & Layer::kDepth) || layer.depthElement == nullptr || *layer.depthElement == typeid(void))
    return true;
  if (*layer.depthElement == typeid(uint8_t)) {
    request.depthBytes = 1;
  } else if (*layer.depthElement == typeid(uint16_t)) {
    request.depthBytes = 2;
  } else {
    reason = "the frame receiver asks for a depth element type other than 8- or 16-bit unsigned, which this "
             "renderer does not produce";
    return false;
  }
  return true;
}

// Returns false with reason when the grab refuses the frame or cannot complete it; a refused frame
// gets no tiles and no endFrame.
bool DeliverFrame(VFrameBuffer::Grab& grab, const FrameImage& image, const LayerRequest& request,
                  const VRenderContext& context, TileBuffers& tiles, std::string& reason, ThreadPool& pool) {
  const uint32_t width = image.width, height = image.height;
  if (!grab.beginFrame(width, height, kTileSize, kTileSize)) {
    reason = "the frame receiver refused the frame";
    return false;
  }
  const VWorldView& view = context.views.getWorldView(context.view, 0);
  // Rounds up, so a width of kTileSize + 1 needs 2 columns, the second copying one pixel.
  const uint32_t columns = (width + kTileSize - 1) / kTileSize, rows = (height + kTileSize - 1) / kTileSize;
  const size_t tilePixels = static_cast<size_t>(kTileSize) * kTileSize;
  const size_t colorBytes = tilePixels * request.channels;
  // The buffers hold a single row of tiles and are refilled for every row, so the tile data is
  // valid only during deliverTile; only the requested depth buffer is sized.
  tiles.color.resize(columns * colorBytes);
  if (request.depthBytes == 1) tiles.depth8.resize(columns * tilePixels);
  if (request.depthBytes == 2) tiles.depth16.resize(columns * tilePixels);

  for (uint32_t row = 0; row < rows; ++row) {
    // Columns fill disjoint parts of the buffers, so they run in parallel; delivery waits for the
    // fill and stays sequential, column by column.
    pool.run(columns, [&](size_t column) {
      const auto c = static_cast<uint32_t>(column);
      FillColorTile(image, request.channels, c, row, &tiles.color[column * colorBytes]);
      if (request.depthBytes == 1) FillDepthTile(image, view, c, row, &tiles.depth8[column * tilePixels]);
      if (request.depthBytes == 2) FillDepthTile(image, view, c, row, &tiles.depth16[column * tilePixels]);
    });
    for (uint32_t column = 0; column < columns; ++column) {
      // Every tile reports the full tile size, edge tiles included; their overhang holds zeros.
      VFrameBuffer::Grab::Tile tile{column, row, kTileSize, kTileSize, &tiles.color[column * colorBytes], nullptr};
      if (request.depthBytes == 1) tile.depth = &tiles.depth8[column * tilePixels];
      if (request.depthBytes == 2) tile.depth = &tiles.depth16[column * tilePixels];
      grab.deliverTile(tile);
    }
  }
  if (!grab.endFrame(context)) {
    reason = "the frame receiver could not complete the frame";
    return false;
  }
  return true;
}

}  // namespace Qorn
