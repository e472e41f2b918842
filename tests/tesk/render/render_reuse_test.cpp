// What a renderer keeps from frame to frame: the cleared frame and the
// rasterizer's scratch must not carry anything of an earlier frame over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/core/thread_pool.h"
#include "tesk/data/bounding_box.h"
#include "tesk/data/mesh_sources.h"
#include "tesk/render/rasterizer.h"
#include "tesk/render/world_view.h"

namespace Qorn {
namespace {

// After each reset the frame is filled with junk, so every reset must overwrite every pixel
// whether the new size is smaller or larger, a single pixel or a thin strip, on one thread or
// three.
TEST(FrameReuseTest, AResetFrameIsAllClearColourAndFarDepthAtAnySizeAndThreadCount) {
  const uint8_t clear[4] = {10, 20, 30, 40};
  const struct {
    int width, height;
  } kSizes[] = {{1, 1}, {3, 65}, {600, 530}, {257, 129}, {2, 1}};
  ThreadPool one(1), three(3);
  for (ThreadPool* pool : {&one, &three}) {
    FrameImage image;
    // An earlier, larger frame leaves other pixels and depths behind.
    image.reset(700, 700, clear, *pool);
    std::fill(image.rgba.begin(), image.rgba.end(), uint8_t{99});
    std::fill(image.depth.begin(), image.depth.end(), 0.5f);
    for (const auto& size : kSizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " on " +
                   std::to_string(pool->threadCount()) + " threads");
      image.reset(size.width, size.height, clear, *pool);
      // The cast comes before the multiplication so the product is computed in size_t, not int.
      const size_t pixels = static_cast<size_t>(size.width) * size.height;
      ASSERT_EQ(image.rgba.size(), pixels * 4);
      ASSERT_EQ(image.depth.size(), pixels);
      size_t wrong = 0;
      for (size_t i = 0; i < pixels; ++i) {
        // A pixel is wrong if any channel differs from the clear colour or its depth is not 1.0,
        // the far value.
        wrong += image.rgba[i * 4] != 10 || image.rgba[i * 4 + 1] != 20 || image.rgba[i * 4 + 2] != 30 ||
                 image.rgba[i * 4 + 3] != 40 || image.depth[i] != 1.0f;
      }
      EXPECT_EQ(wrong, 0u);
      // Junk again, so the next reset cannot pass on clear values left by this one.
      std::fill(image.rgba.begin(), image.rgba.end(), uint8_t{99});
      std::fill(image.depth.begin(), image.depth.end(), 0.5f);
    }
  }
}

// Draws mesh as a renderer would, into a fresh frame, with the given scratch.
FrameImage Draw(const data::TriangleMesh& mesh, std::span<const data::Color> colors, Shading shading,
                const VWorldView& view, RasterScratch& scratch) {
  FrameImage image;
  const uint8_t clear[4] = {0, 0, 0, 255};
  image.reset(400, 300, clear);
  // The rasterizer gets the caller's scratch, so whatever one Draw leaves there is seen by the
  // next Draw given the same scratch.
  Rasterizer rasterizer(image, view, scratch);
  rasterizer.drawTriangles(mesh, colors, {0.9f, 0.6f, 0.3f, 1.0f}, shading);
  return image;
}

// The second mesh is drawn with scratch already used for a different mesh, view or shading, and
// must give the same picture as with new scratch.
TEST(FrameReuseTest, ScratchKeptFromAnotherFrameDrawsAsFreshScratch) {
  const data::TriangleMesh big = data::TorusMesh(1.0f, 0.35f, 500, 250);
  const data::TriangleMesh small = data::SphereMesh(0.5f, 10);
  std::vector<data::Color> bigColors(big.vertices.size(), {0.1f, 0.8f, 0.2f, 1.0f});
  const VWorldView view = FittedWorldView(data::BoundsOf(big), 400.0 / 300.0);
  VWorldView inside = view;
  inside.camera.position = {0.9, 0.1, 0.3};  // the torus crosses the view volume's border
  inside.nearVal = 0.01;
  const struct {
    const char* name;
    const data::TriangleMesh& before;
    std::span<const data::Color> beforeColors;
    Shading beforeShading;
    const VWorldView& beforeView;
    const data::TriangleMesh& after;
    Shading afterShading;
  } kCases[] = {
      {"a big coloured mesh, then a small one", big, bigColors, Shading::kUnlit, view, small, Shading::kSmooth},
      {"a big mesh cut by the border, then a small one", big, {}, Shading::kSmooth, inside, small, Shading::kFlat},
      {"a small mesh, then a big one", small, {}, Shading::kNormalColors, view, big, Shading::kSmooth},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RasterScratch kept;
    Draw(c.before, c.beforeColors, c.beforeShading, c.beforeView, kept);
    // The second frame always uses the outside view, so the scratch is the only thing that differs
    // from the fresh draw.
    const FrameImage reused = Draw(c.after, {}, c.afterShading, view, kept);
    RasterScratch fresh;
    const FrameImage expected = Draw(c.after, {}, c.afterShading, view, fresh);
    size_t drawn = 0;
    for (float depth : expected.depth) drawn += depth < 1.0f;
    // At least a fiftieth of the frame must be drawn, so two blank frames cannot pass as equal.
    ASSERT_GT(drawn, expected.depth.size() / 50);
    EXPECT_EQ(reused.rgba, expected.rgba);
    EXPECT_EQ(reused.depth, expected.depth);
  }
}

}  // namespace
}  // namespace Qorn
