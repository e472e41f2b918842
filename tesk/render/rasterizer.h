#pragma once

#include <span>
#include <vector>

#include "tesk/data/color.h"
#include "tesk/data/line_set.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/render/frame_image.h"
#include "tesk/render/render_context.h"

namespace Qorn {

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
// Not thread-safe; one rasterizer per frame.
class Rasterizer {
 public:
  // image must already be reset to the frame's size.
  Rasterizer(FrameImage& image, const VWorldView& view);

  // vertexColors is empty or one colour per vertex; it replaces color. A mesh
  // without normals is shaded flat when kSmooth or kNormalColors is asked.
  void drawTriangles(const data::TriangleMesh& mesh, std::span<const data::Color> vertexColors,
                     data::Color color, Shading shading);
  // The edges of every triangle as lines, width in pixels.
  void drawTriangleEdges(const data::TriangleMesh& mesh, data::Color color, float width);
  // width in pixels.
  void drawLines(std::span<const data::LineSet::Segment> segments, data::Color color, float width);
  // Round dots of size pixels across; pointColors is empty or one per point.
  void drawPoints(std::span<const data::Vec3> points, std::span<const data::Color> pointColors,
                  data::Color color, float size);

 private:
  struct ClipVertex {
    float x, y, z, w;
    data::Color color;
  };
  struct ScreenPoint {
    float x, y, z;
  };

  ClipVertex toClip(data::Vec3 position, data::Color color) const;
  ScreenPoint toScreen(const ClipVertex& vertex) const;
  data::Color lit(data::Color color, data::Vec3 normal) const;
  void drawTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
  void fillTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
  void drawSegment(ClipVertex from, ClipVertex to, float width);
  void plot(int x, int y, float depth, const data::Color& color, bool winsTies);

  FrameImage& image_;
  float matrix_[16];          // world to clip, row-major
  data::Vec3 towardViewer_;   // unit, world space
  std::vector<ClipVertex> vertices_;  // per-mesh scratch, reused
};

}  // namespace Qorn
