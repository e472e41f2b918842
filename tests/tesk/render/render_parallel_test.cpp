#include <gtest/gtest.h>

#include <vector>

#include "tesk/core/thread_pool.h"
#include "tesk/data/bounding_box.h"
#include "tesk/data/mesh_sources.h"
#include "tesk/render/rasterizer.h"
#include "tesk/render/world_view.h"

namespace Qorn {
namespace {

// Draws a scene that exercises every path of the triangle filler: smooth,
// flat, unlit and translucent meshes, triangles smaller than a pixel, and
// (with the camera inside the scene) triangles cut by the view volume.
FrameImage Draw(const VWorldView& view, ThreadPool& pool) {
  const data::TriangleMesh fine = data::TorusMesh(1.0f, 0.35f, 700, 300);  // many sub-pixel triangles
  data::TriangleMesh coarse = data::SphereMesh(0.6f, 12);
  std::vector<data::Color> colors;
  for (std::size_t i = 0; i < coarse.vertices.size(); ++i)
    colors.push_back({static_cast<float>(i % 7) / 6.0f, 0.5f, static_cast<float>(i % 3) / 2.0f, 0.6f});
  FrameImage image;
  const uint8_t clear[4] = {10, 20, 30, 255};
  image.reset(600, 530, clear);
  Rasterizer rasterizer(image, view, pool);
  rasterizer.drawTriangles(fine, {}, {0.8f, 0.7f, 0.2f, 1.0f}, Shading::kSmooth);
  rasterizer.drawTriangles(coarse, colors, {}, Shading::kFlat);
  rasterizer.drawTriangles(coarse, colors, {}, Shading::kUnlit);
  rasterizer.drawTriangleEdges(coarse, {1, 1, 1, 1}, 1.0f);
  rasterizer.drawTriangles(fine, {}, {0.2f, 0.9f, 0.9f, 0.5f}, Shading::kNormalColors);
  return image;
}

TEST(ParallelRenderTest, PictureIsTheSameForEveryThreadCount) {
  const data::TriangleMesh torus = data::TorusMesh(1.0f, 0.35f, 16, 8);
  const VWorldView outside = FittedWorldView(data::BoundsOf(torus), 600.0 / 530.0);
  VWorldView inside = outside;
  inside.camera.position = {0.9, 0.1, 0.3};  // within the tube: triangles behind and beside the eye
  inside.nearVal = 0.01;
  struct {
    const char* name;
    const VWorldView& view;
  } kViews[] = {{"whole scene in view", outside}, {"camera inside the scene", inside}};
  ThreadPool one(1), two(2), three(3);
  for (const auto& v : kViews) {
    SCOPED_TRACE(v.name);
    const FrameImage expected = Draw(v.view, one);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < expected.depth.size(); ++i) drawn += expected.depth[i] < 1.0f;
    ASSERT_GT(drawn, expected.depth.size() / 10);
    for (ThreadPool* pool : {&two, &three}) {
      const FrameImage image = Draw(v.view, *pool);
      EXPECT_EQ(image.rgba, expected.rgba);
      EXPECT_EQ(image.depth, expected.depth);
    }
  }
}

}  // namespace
}  // namespace Qorn
