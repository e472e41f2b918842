#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tesk/core/thread_pool.h"
#include "tesk/data/color.h"
#include "tesk/data/line_set.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/render/frame_image.h"
#include "tesk/render/raster_scratch.h"
#include "tesk/render/render_context.h"

namespace Qorn {

// Colours points by their scalars through a colour map sampled into a table
// (entry 0 at low, entry 255 at high).
struct ScalarColoring {
  std::span<const float> scalars;  // one per point
  float low = 0, high = 1;
  std::array<data::Color, 256> table;
};

// How each dot of drawPoints is coloured: by its scalar when byScalar is
// given, else in its own colour when perPoint holds one per point, else all
// alike; with one normal per point, each dot is then lit like a surface
// facing that way.
struct PointColoring {
  const ScalarColoring* byScalar = nullptr;
  std::span<const data::Color> perPoint;
  std::span<const data::Vec3> normals;
};

// How a triangle's colour is lit. A headlight shines along the viewing
// direction; both sides of a surface are lit alike.
enum class Shading {
  kUnlit,         // the colour as given
  kFlat,          // one shade per triangle, from its face normal
  kSmooth,        // shaded per vertex from the vertex normals, blended across
  kNormalColors,  // colour shows the normal direction (x, y, z as r, g, b)
};

// Draws triangles, lines and points into a FrameImage as a view sees them:
// clipped to the view volume, depth-tested against the image's depth
// (nearer wins; equal depth keeps what is there), blended over what is there
// when not opaque (translucent geometry does not hide what is drawn after
// it). Pixels are covered when their centre lies inside a triangle; centres
// on a shared edge belong to exactly one of the triangles.
//
// Triangles are drawn on the pool's threads, each thread filling whole
// 256x256 tiles of the image; every pixel sees the same draws in the same
// order as on one thread, so the image is the same for any thread count.
// Not thread-safe; one rasterizer per frame.
class Rasterizer {
 public:
  // image must already be reset to the frame's size. Without scratch the
  // rasterizer uses its own, fresh; a renderer of many frames passes one it
  // keeps.
  Rasterizer(FrameImage& image, const VWorldView& view, ThreadPool& pool = ThreadPool::Shared());
  Rasterizer(FrameImage& image, const VWorldView& view, RasterScratch& scratch,
             ThreadPool& pool = ThreadPool::Shared());

  // vertexColors is empty or one colour per vertex; it replaces color. A mesh
  // without normals is shaded flat when kSmooth or kNormalColors is asked.
  void drawTriangles(const data::TriangleMesh& mesh, std::span<const data::Color> vertexColors,
                     data::Color color, Shading shading);
  // The edges of every triangle as lines, width in pixels.
  void drawTriangleEdges(const data::TriangleMesh& mesh, data::Color color, float width);
  // width in pixels.
  void drawLines(std::span<const data::LineSet::Segment> segments, data::Color color, float width);
  // Round dots of size pixels across, in color unless coloring says otherwise.
  void drawPoints(std::span<const data::Vec3> points, const PointColoring& coloring, data::Color color, float size);

 private:
  struct ClipVertex {
    float x, y, z, w;
    data::Color color;
  };
  struct ScreenPoint {
    float x, y, z;
  };
  // A corner ready for filling: position in 1/256 pixels, window depth.
  struct RasterVertex {
    int64_t x, y;
    float z, inverseW;
    data::Color color;
  };
  using ScreenVertex = RasterScratch::ScreenVertex;
  // Pixels x0 <= x < x1, y0 <= y < y1; drawing outside them is skipped.
  struct PixelRect {
    int x0, y0, x1, y1;
  };
  // What drawTriangles shares between its passes.
  struct MeshPass;

  ClipVertex toClip(data::Vec3 position, data::Color color) const;
  ScreenPoint toScreen(const ClipVertex& vertex) const;
  RasterVertex toRaster(const ClipVertex& vertex) const;
  data::Color lit(data::Color color, data::Vec3 normal) const;
  void projectVertices(const MeshPass& pass, size_t begin, size_t end);
  void projectBlock(const data::Vec3* points, size_t count, uint8_t* outside, ScreenVertex* screen) const;
  void shadeBlock(const MeshPass& pass, size_t first, size_t count);
  std::vector<uint32_t>& binOf(const MeshPass& pass, size_t chunk, size_t tile);
  void binTriangles(const MeshPass& pass, size_t chunk);
  void orderTilesByCost(const MeshPass& pass);
  void drawTile(const MeshPass& pass, size_t tile);
  void drawBinnedTriangle(const MeshPass& pass, uint32_t entry, const PixelRect& rect);
  void clipAndFill(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const PixelRect& rect);
  void fillTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const PixelRect& rect);
  PixelRect tileRect(size_t tile) const;
  void drawSegment(ClipVertex from, ClipVertex to, float width);
  void plot(int x, int y, float depth, const data::Color& color, bool winsTies);

  FrameImage& image_;
  ThreadPool& pool_;
  float matrix_[16];          // world to clip, row-major
  data::Vec3 towardViewer_;   // unit, world space
  size_t tileColumns_ = 0, tileRows_ = 0;
  RasterScratch ownScratch_;  // unused when the caller passes scratch
  RasterScratch& scratch_;
};

}  // namespace Qorn
