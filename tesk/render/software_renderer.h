#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "tesk/render/frame_buffer.h"
#include "tesk/render/frame_delivery.h"
#include "tesk/render/frame_image.h"
#include "tesk/render/raster_scratch.h"

namespace Qorn {

class Viewer;

// The host's own renderer: a software rasterizer that draws what a viewer
// shows, as seen through the viewer's value context (the global context when
// the viewer owns none). The camera band sets up the view (the first
// Camera object; without one, a view that fits everything drawn), the
// first Background gives the colour behind everything (without one the
// frame is transparent black), then display modules are drawn in ascending
// RenderCategory: z-buffered, lit by a headlight. VRenderPrecision is
// accepted and a frame is always one sample per pixel.
//
// The frame goes to the grab in tiles (see DeliverFrame), the render
// context carrying the view as world view 0.
//
// Failures (status 1 with a reason; nothing is delivered): a side outside
// 1..kMaxFrameSide or more than kMaxFramePixels pixels (the frame's buffers
// take 8 bytes a pixel), a layer asking for element types it cannot produce, the
// viewer gone, a camera whose far distance is not beyond its near distance;
// and a grab that refuses the frame (after beginFrame) or fails to end it.
//
// Thread-safe: frames are rendered one at a time per renderer (another
// thread waits); its frame buffers are kept between frames. A grab that asks
// the same renderer for a frame from inside its own frame gets a failure
// instead of a deadlock.
class SoftwareRenderer : public VFrameBuffer::Renderer {
 public:
  static constexpr int kMaxFrameSide = 16384;
  static constexpr int64_t kMaxFramePixels = int64_t{8192} * 8192;

  explicit SoftwareRenderer(const Tessel::StrongPtr<Viewer>& viewer);

  VFrameBuffer::RenderResult render(VFrameBuffer::Grab& grab, int32_t width, int32_t height, const VSceneObjects& sceneObjects,
                      const VFrameBuffer& frameBuffer, const VRenderPrecision& precision) override;
  // An unplaced camera is framed for this frame only, as render would place it.
  VFrameBuffer::RenderResult renderReadOnly(VFrameBuffer::Grab& grab, int32_t width, int32_t height,
                                            const VSceneObjects& sceneObjects, const VFrameBuffer& frameBuffer,
                                            const VRenderPrecision& precision) override;

 private:
  VFrameBuffer::RenderResult renderFrame(VFrameBuffer::Grab& grab, int32_t width, int32_t height,
                                         const VSceneObjects& sceneObjects, bool readOnly);

  Tessel::WeakPtr<Viewer> viewer_;
  std::mutex mutex_;
  std::atomic<std::thread::id> renderingThread_{};
  // Kept from frame to frame, under mutex_.
  FrameImage image_;
  RasterScratch scratch_;
  TileBuffers tiles_;
};

}  // namespace Qorn
