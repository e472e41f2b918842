// Follows the recipe of mcp/GUIDE.md on a real capture: a png16 depth image
// and the "camera" object of the reply give back world-space points that lie
// where the scene put its surface.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

using Point = std::array<double, 3>;

Point Vec(const VMCPJsonValue& array) {
  return {array.asArray()[0].asNumber(0), array.asArray()[1].asNumber(0), array.asArray()[2].asNumber(0)};
}
Point Sum(Point a, Point b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point Scale(Point a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(Point a, Point b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Distance(Point a, Point b) {
  const Point d = Sum(a, Scale(b, -1));
  return std::sqrt(Dot(d, d));
}

// The recipe, step by step: the world point seen at pixel (i, j) (j counted
// from the top), or false where the sample is the far value (nothing drawn).
bool WorldPoint(const VMCPJsonValue& reply, const DecodedImage& depth_image, uint32_t i, uint32_t j, Point& world) {
  const VMCPJsonValue& camera = reply["camera"];
  const VMCPJsonValue& depth = reply["depth"];
  const uint8_t* pixel = depth_image.at(i, j);
  const int raw = pixel[0] * 256 + pixel[1];
  if (raw == 65535) return false;

  const double nearVal = depth["nearVal"].asNumber(0), farVal = depth["farVal"].asNumber(0);
  const double distance = depth["linear"].asBool(false)
                              ? depth["offset"].asNumber(0) + depth["scale"].asNumber(0) * raw
                              : nearVal + raw / 65535.0 * (farVal - nearVal);

  const double width = depth["width"].asNumber(0), height = depth["height"].asNumber(0);
  const double left = camera["frustumLeft"].asNumber(0), right = camera["frustumRight"].asNumber(0);
  const double bottom = camera["frustumBottom"].asNumber(0), top = camera["frustumTop"].asNumber(0);
  double u = left + (i + 0.5) / width * (right - left);
  double v = top - (j + 0.5) / height * (top - bottom);
  if (!depth["orthographic"].asBool(false)) {
    u *= distance / nearVal;
    v *= distance / nearVal;
  }
  world = Sum(Sum(Sum(Vec(camera["observer"]), Scale(Vec(camera["forward"]), distance)),
                  Scale(Vec(camera["right"]), u)),
              Scale(Vec(camera["up"]), v));
  return true;
}

class DepthRecipeTest : public ViewerToolTest {
 protected:
  void SetUp() override {
    context_ = Add<Qorn::Viewer>("Recipe")->valuePool();
    camera_ = Add<Qorn::CameraObject>("Camera");
    Set(camera_, Qorn::CameraObject::kPosition, "0.6 0.4 5");
    Set(camera_, Qorn::CameraObject::kTarget, "0 0 0");
    Set(camera_, Qorn::CameraObject::kUp, "0 1 0");
    Set(camera_, Qorn::CameraObject::kFieldOfView, "40");
    Set(camera_, Qorn::CameraObject::kNear, "1");
    Set(camera_, Qorn::CameraObject::kFar, "12");
    // A square of side 3 through the origin, tilted back about the x axis:
    // its plane holds the x axis and the direction (0, 2, -1).
    Qorn::data::TriangleMesh plane;
    const float s = 1.5f, c = 2 / std::sqrt(5.0f), d = -1 / std::sqrt(5.0f);
    plane.vertices = {{-s, -s * c, -s * d}, {s, -s * c, -s * d}, {s, s * c, s * d}, {-s, s * c, s * d}};
    plane.triangles = {{0, 1, 2}, {0, 2, 3}};
    AddSurface("Tilted", plane, "0.8 0.8 0.8");
  }

  Tessel::StrongPtr<Qorn::CameraObject> camera_;
  Context context_;
};

TEST_F(DepthRecipeTest, Png16DepthAndTheCameraGiveBackTheWorldPointsOfTheSurface) {
  const Point kNormal{0, 1 / std::sqrt(5.0), 2 / std::sqrt(5.0)};  // of the square's plane through the origin
  const char* kProjections[] = {"Perspective", "Orthographic"};
  for (const char* projection : kProjections) {
    SCOPED_TRACE(projection);
    Set(camera_, Qorn::CameraObject::kProjection, projection, context_);
    const ToolResult result = CallTool(
        "capture_screenshot", Args({{"width", 96}, {"height", 64}, {"depth", true}, {"depth_format", "png16"}}));
    ASSERT_EQ(result.images.size(), 2u) << result.reply.dump();
    const VMCPJsonValue& camera = result.reply["camera"];
    const Point observer = Vec(camera["observer"]), forward = Vec(camera["forward"]);

    int covered = 0, wrong = 0;
    double worst = 0;
    for (uint32_t j = 0; j < 64; ++j) {
      for (uint32_t i = 0; i < 96; ++i) {
        Point world;
        if (!WorldPoint(result.reply, result.depth(), i, j, world)) continue;
        ++covered;
        // Where the pixel's ray meets the plane: the known world point.
        const double width = 96, height = 64;
        const double u0 = camera["frustumLeft"].asNumber(0) +
                          (i + 0.5) / width * (camera["frustumRight"].asNumber(0) - camera["frustumLeft"].asNumber(0));
        const double v0 = camera["frustumTop"].asNumber(0) -
                          (j + 0.5) / height * (camera["frustumTop"].asNumber(0) - camera["frustumBottom"].asNumber(0));
        const Point offset = Sum(Scale(Vec(camera["right"]), u0), Scale(Vec(camera["up"]), v0));
        Point origin = observer, direction;
        if (std::string(projection) == "Perspective") {
          direction = Sum(Scale(forward, result.reply["depth"]["nearVal"].asNumber(0)), offset);
        } else {
          origin = Sum(observer, offset);
          direction = forward;
        }
        const double t = -Dot(origin, kNormal) / Dot(direction, kNormal);
        const Point expected = Sum(origin, Scale(direction, t));
        const double error = Distance(world, expected);
        worst = std::max(worst, error);
        wrong += error > 2e-3;
      }
    }
    EXPECT_GT(covered, 96 * 64 / 3) << "the surface fills much of the frame";
    EXPECT_EQ(wrong, 0) << "worst distance from the known point " << worst;
  }
}

}  // namespace
}  // namespace viewer_test
