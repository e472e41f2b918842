/*
 * Renders one frame for a viewer: checks size and layer, optionally waits on and localizes drawn
 * values, gathers the scene, derives a view, rasterizes into kept buffers and delivers the result
 * to the grab. render and renderReadOnly share renderFrame and differ only in whether the frame
 * may wait and move the camera. Gathering and view setup run before mutex_ is taken; image_,
 * scratch_ and tiles_ are touched only under it.
 */
#include "tesk/render/software_renderer.h"

#include <algorithm>

#include "tesk/objects/computations.h"
#include "tesk/render/scene_drawing.h"
#include "tesk/render/viewer.h"
#include "tesk/render/world_view.h"

namespace Qorn {

namespace {

// Every failure returns status 1 with its reason.
VFrameBuffer::RenderResult Failure(std::string reason) { return {1, std::move(reason)}; }

// A frame shows committed results: it waits for the computations upstream of
// what it draws, and for nothing else.
void WaitForDrawnComputations(const VSceneObjects& sceneObjects) {
  std::vector<Tessel::StrongPtr<VObject>> drawn;
  sceneObjects.selection.iterate([&](int, const Tessel::StrongPtr<VObject>& object) {
    if (object) drawn.push_back(object);
    return true;
  });
  Computations::waitFor(drawn);
}

// Clamps to 0..1, then rounds, e.g. 0.5 gives 127.5 + 0.5 = 128.
uint8_t ClearByte(float channel) { return static_cast<uint8_t>(std::clamp(channel, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

SoftwareRenderer::SoftwareRenderer(const Tessel::StrongPtr<Viewer>& viewer) : viewer_(viewer) {}

VFrameBuffer::RenderResult SoftwareRenderer::render(VFrameBuffer::Grab& grab, int32_t width, int32_t height,
                                                    const VSceneObjects& sceneObjects, const VFrameBuffer&,
                                                    const VRenderPrecision&) {
  return renderFrame(grab, width, height, sceneObjects, false);
}

VFrameBuffer::RenderResult SoftwareRenderer::renderReadOnly(VFrameBuffer::Grab& grab, int32_t width, int32_t height,
                                                            const VSceneObjects& sceneObjects, const VFrameBuffer&,
                                                            const VRenderPrecision&) {
  return renderFrame(grab, width, height, sceneObjects, true);
}

VFrameBuffer::RenderResult SoftwareRenderer::renderFrame(VFrameBuffer::Grab& grab, int32_t width, int32_t height,
                                                         const VSceneObjects& sceneObjects, bool readOnly) {
  // The product is taken in 64 bits; 16384x4096 is exactly the limit and passes, while 16384x4097
  // fails although each side is in range.
  if (width < 1 || height < 1 || width > kMaxFrameSide || height > kMaxFrameSide ||
      int64_t{width} * height > kMaxFramePixels) {
    return Failure("invalid frame size " + std::to_string(width) + "x" + std::to_string(height) +
                   ": each side must be 1 to " + std::to_string(kMaxFrameSide) + " pixels, and the frame at most " +
                   std::to_string(kMaxFramePixels) + " pixels");
  }
  LayerRequest request;
  std::string reason;
  if (!DecodeLayer(grab.layer(), request, reason)) return Failure(reason);
  // The viewer is held weakly, so it is locked for each frame.
  const Tessel::StrongPtr<Viewer> viewer = viewer_.lock();
  if (!viewer) return Failure("the viewer this renderer draws for no longer exists");
  const Tessel::StrongPtr<ValuePool> context = viewer->valuePool();

  // A watcher's picture shows the committed scene and never waits for
  // another client's computation.
  if (!readOnly) {
    // Waiting comes before localizing, so the context copies values only after those computations
    // finish.
    WaitForDrawnComputations(sceneObjects);
    MakeDrawnValuesLocal(sceneObjects, context);
  }
  const SceneDrawing drawing = GatherSceneDrawing(sceneObjects, context);
  const data::BoundingBox drawn = DrawingBounds(drawing);
  // e.g. 1920x1080 gives about 1.78.
  const double aspect = static_cast<double>(width) / height;
  VWorldView view;
  if (drawing.camera) {
    // The first data a viewer shows is framed once, as ResetView would: a
    // camera nobody has placed does not know where the data lies.
    const bool frameNow = IsFramable(drawn) && drawing.camera->isUnmoved(context);
    // Only a writing render moves the camera; a read-only one passes frameNow to CameraWorldView,
    // framing this view without changing the camera.
    if (frameNow && !readOnly) drawing.camera->resetViewTo(drawn, context);
    if (!CameraWorldView(*drawing.camera, context, aspect, drawn, view, reason, frameNow && readOnly))
      return Failure(reason);
  } else {
    // Without a camera, the view fits the drawn box at this aspect.
    view = FittedWorldView(drawn, aspect);
  }

  // Checked before locking, because the same thread would otherwise block on the mutex_ it already
  // holds.
  if (renderingThread_.load() == std::this_thread::get_id())
    return Failure("this renderer is already rendering a frame on this thread; a frame receiver cannot ask for "
                   "another frame before the first is complete");
  std::lock_guard<std::mutex> lock(mutex_);
  renderingThread_.store(std::this_thread::get_id());
  // Clears the marker on every return after this point, including a failed delivery.
  struct ClearOwner {
    std::atomic<std::thread::id>& owner;
    ~ClearOwner() { owner.store(std::thread::id()); }
  } clearOwner{renderingThread_};
  // Without a background, the frame clears to transparent black.
  const data::Color background = drawing.background.value_or(data::Color{0, 0, 0, 0});
  const uint8_t clearColor[4] = {ClearByte(background.r), ClearByte(background.g), ClearByte(background.b),
                                 ClearByte(background.a)};
  image_.reset(width, height, clearColor);
  // Passing scratch_ reuses its buffers across frames.
  Rasterizer rasterizer(image_, view, scratch_);
  DrawItems(drawing, rasterizer);

  VRenderContext renderContext;
  renderContext.views.setWorldView(0, view);
  // The world view handed on is the one just drawn.
  if (!DeliverFrame(grab, image_, request, renderContext, tiles_, reason)) return Failure(reason);
  return {};
}

}  // namespace Qorn
