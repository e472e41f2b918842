/*
 * Renders a viewer's current image as a PNG for the page and caches one picture per viewer handle.
 * Picture works under one mutex. A cached picture at the same scene version is returned as is;
 * otherwise it waits out kMinInterval since that viewer's last render. Render then finds the
 * viewer, reads its frame buffer and scene objects, and renders read-only into a PictureGrab.
 * PictureGrab assembles the tiles into RGB rows, which fpng encodes.
 */
#include "server/watch/viewer_pictures.h"

#include <thread>
#include <vector>

#include "mcp/tools/handles.h"
#include "mcp/viewers/png/png_encoder.h"
#include "tesk/render/frame_buffer.h"
#include "tesk/render/viewer.h"

namespace tesk::server {
namespace {

// Puts the renderer's tiles together as top-down RGB rows.
class PictureGrab : public Qorn::VFrameBuffer::Grab {
 public:
  bool beginFrame(uint32_t width, uint32_t height, uint32_t tile_width, uint32_t tile_height) override {
    width_ = width;
    height_ = height;
    tile_width_ = tile_width;
    tile_height_ = tile_height;
    // The buffer is zeroed so pixels no tile covers stay black, at three bytes per pixel: 320×240
    // gives 230400 bytes.
    pixels_.assign(static_cast<size_t>(width) * height * 3, 0);
    return true;
  }
  void deliverTile(const Tile& tile) override {
    for (uint32_t k = 0; k < tile.height; ++k) {
      // Row k of a tile counts from the tile's bottom. With 16-row tiles, row k=0 of tile row 1
      // (height 16) lands on image row 16+15=31, and rows past the image's bottom are skipped.
      const uint64_t row = uint64_t{tile.row} * tile_height_ + (tile.height - 1 - k);
      if (row >= height_) continue;
      const uint64_t column = uint64_t{tile.column} * tile_width_;
      if (column >= width_) continue;
      // Tiles at the right edge may reach past the image, so only the part inside is copied.
      const uint64_t count = std::min<uint64_t>(tile.width, width_ - column);
      const uint8_t* source = tile.color + size_t{k} * tile.width * 3;
      std::copy(source, source + count * 3, pixels_.begin() + (row * width_ + column) * 3);
    }
  }
  bool endFrame(const Qorn::VRenderContext&) override { return true; }

  bool Encode(std::string& png) const {
    std::vector<uint8_t> bytes;
    // Fails when no frame began, when the frame had no pixels, or when fpng cannot encode.
    if (pixels_.empty() || !fpng::fpng_encode_image_to_memory(pixels_.data(), width_, height_, 3, bytes)) return false;
    png.assign(bytes.begin(), bytes.end());
    return true;
  }

 private:
  uint32_t width_ = 0, height_ = 0, tile_width_ = 0, tile_height_ = 0;
  std::vector<uint8_t> pixels_;
};

bool Render(const std::string& handle, std::string& png, std::string& error) {
  const auto viewer = Tessel::DynamicCast<Qorn::Viewer>(Qorn::mcp::FindObject(handle));
  if (!viewer.isLive()) {
    error = "no viewer '" + handle + "'";
    return false;
  }
  const auto context = viewer->valuePool();
  const auto frame_buffer = viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, context);
  if (!frame_buffer.renderer) {
    error = "viewer '" + handle + "' has no renderer";
    return false;
  }
  const auto objects = viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, context);
  const auto grab = Tessel::MakeStrong<PictureGrab>();
  const Qorn::VFrameBuffer::RenderResult result = frame_buffer.renderer->renderReadOnly(
      *grab, ViewerPictures::kWidth, ViewerPictures::kHeight, objects, frame_buffer, Qorn::VRenderPrecision());
  if (result.status != 0) {
    error = "rendering viewer '" + handle + "' failed: " + result.reason;
    return false;
  }
  if (!grab->Encode(png)) {
    error = "viewer '" + handle + "' gave no picture";
    return false;
  }
  return true;
}

}  // namespace

bool ViewerPictures::Picture(const std::string& viewer, uint64_t scene_version, std::string& png,
                             std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto cached = rendered_.find(viewer);
  if (cached != rendered_.end()) {
    if (cached->second.scene_version == scene_version) {
      png = cached->second.png;
      return true;
    }
    // A changed scene renders again no sooner than kMinInterval after the last render. The sleep
    // holds the mutex, so requests for other viewers wait too.
    const auto next_allowed = cached->second.at + kMinInterval;
    if (std::chrono::steady_clock::now() < next_allowed) std::this_thread::sleep_until(next_allowed);
  }
  if (!Render(viewer, png, error)) {
    // A failed render leaves no stale picture behind, and the viewer's next request renders
    // without waiting.
    rendered_.erase(viewer);
    return false;
  }
  rendered_[viewer] = {scene_version, std::chrono::steady_clock::now(), png};
  return true;
}

}  // namespace tesk::server
