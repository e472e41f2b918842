// How the triangle filler lights a smooth mesh by its vertex normals,
// normals that cannot be made unit included.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "tesk/render/rasterizer.h"

namespace Qorn {
namespace {

constexpr int kSide = 64;

// A square facing a camera on the z axis, filling the frame's middle, every
// vertex with the same normal; the colour of the frame's centre.
std::array<uint8_t, 3> CentreOfSquareWithNormal(data::Vec3 normal) {
  data::TriangleMesh square;
  square.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  square.normals.assign(4, normal);
  square.triangles = {{0, 1, 2}, {0, 2, 3}};
  VWorldView view;
  view.camera.position = {0, 0, 3};
  view.nearVal = 0.1;
  view.farVal = 10;
  view.top = view.right = 0.1;
  view.bottom = view.left = -0.1;
  FrameImage image;
  const uint8_t clear[4] = {9, 9, 9, 255};
  image.reset(kSide, kSide, clear);
  Rasterizer rasterizer(image, view);
  rasterizer.drawTriangles(square, {}, {1.0f, 0.5f, 0.25f, 1.0f}, Shading::kSmooth);
  const uint8_t* pixel = &image.rgba[image.pixelIndex(kSide / 2, kSide / 2) * 4];
  return {pixel[0], pixel[1], pixel[2]};
}

TEST(SmoothShadingTest, NormalsAreMadeUnitAndThoseThatCannotBeAreUsedAsTheyAre) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Facing the viewer: fully lit. Sideways: the ambient share (0.3) alone.
  const std::array<uint8_t, 3> lit = CentreOfSquareWithNormal({0, 0, 1});
  const std::array<uint8_t, 3> ambient = CentreOfSquareWithNormal({1, 0, 0});
  EXPECT_EQ(lit, (std::array<uint8_t, 3>{255, 128, 64}));
  EXPECT_EQ(ambient, (std::array<uint8_t, 3>{77, 38, 19}));
  const struct {
    const char* name;
    data::Vec3 normal;
    std::array<uint8_t, 3> expected;
  } kCases[] = {
      {"longer than one, toward the viewer", {0, 0, 5}, lit},
      {"shorter than one, away from the viewer (both sides lit alike)", {0, 0, -0.01f}, lit},
      {"zero: used as it is, so only the ambient share", {0, 0, 0}, ambient},
      {"length overflowing: used as it is, so far too bright", {0, 0, 1e30f}, {255, 255, 255}},
      {"not a number: black", {nan, 0, 1}, {0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CentreOfSquareWithNormal(c.normal), c.expected);
  }
}

}  // namespace
}  // namespace Qorn
