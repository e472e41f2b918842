#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "tesk/core/reference.h"
#include "tesk/render/render_context.h"
#include "tesk/render/scene_objects.h"

namespace Qorn {

// How finely a frame is rendered.
struct VRenderPrecision {
  int samplesPerPixel = 1;
};

// The value of a viewer's frame-buffer input: the active renderer, or none.
class VFrameBuffer {
 public:
  class Grab;
  struct RenderResult {
    int status = 0;  // 0: success
    std::string reason;
  };

  // Renders frames synchronously into a Grab.
  class Renderer : public Tessel::ReferenceBase<Renderer> {
   public:
    ~Renderer() override = default;
    // Renders one frame of width x height of sceneObjects: asks grab for its
    // layer description, begins the frame, delivers every tile, ends the
    // frame; returns when the frame is complete.
    virtual RenderResult render(Grab& grab, int32_t width, int32_t height,
                                const VSceneObjects& sceneObjects, const VFrameBuffer& frameBuffer,
                                const VRenderPrecision& precision) = 0;
    // Renders as render does but leaves the scene exactly as it was: no
    // value context gets a copy of its own and no camera is moved. For
    // onlookers whose pictures must not change what the scene's users see.
    // A renderer that cannot promise that fails.
    virtual RenderResult renderReadOnly(Grab&, int32_t, int32_t, const VSceneObjects&, const VFrameBuffer&,
                                        const VRenderPrecision&) {
      return {1, "this renderer cannot render without changing the scene"};
    }
  };

  Tessel::StrongPtr<Renderer> renderer;

  friend bool operator==(const VFrameBuffer&, const VFrameBuffer&) = default;
};

// Receives a rendered frame, in this order: layer(), beginFrame(),
// deliverTile() per tile, endFrame().
class VFrameBuffer::Grab : public Tessel::ReferenceBase<Grab> {
 public:
  // What the receiver wants: format code bits kColor (2), kAlpha (4) and
  // kDepth (8), with the element type of colour (uint8_t) and of depth
  // (uint8_t, uint16_t, or void for none).
  struct Layer {
    static constexpr int kColor = 2, kAlpha = 4, kDepth = 8;
    int formatCode = kColor;
    const std::type_info* colorElement = &typeid(uint8_t);
    const std::type_info* depthElement = &typeid(void);
  };
  // One block of the frame: column and row in tiles, its size in pixels
  // (the last tiles may overhang the frame), colour pixels (width x height x
  // channels bytes, channels 3 or 4 as the layer asked) and depth samples
  // (width x height elements, or null), both with rows bottom-up.
  struct Tile {
    uint32_t column = 0, row = 0;
    uint32_t width = 0, height = 0;
    const uint8_t* color = nullptr;
    const void* depth = nullptr;
  };

  ~Grab() override = default;

  virtual Layer layer() { return Layer(); }
  // Returns false to refuse the frame (nothing more is delivered).
  virtual bool beginFrame(uint32_t width, uint32_t height, uint32_t tileWidth,
                          uint32_t tileHeight) = 0;
  virtual void deliverTile(const Tile& tile) = 0;
  virtual bool endFrame(const VRenderContext& context) = 0;
};

}  // namespace Qorn
