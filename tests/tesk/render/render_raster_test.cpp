// Pixels drawn by the software renderer through a viewer, checked against
// the view the frame reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/tesk/render/render_test_support.h"

namespace render_test {
namespace {

using Qorn::data::Vec3;

// Coordinates are doubles so a projected point keeps its fraction; pixel() takes unsigned
// integers, so passing a PixelPoint there drops the fraction and (12.7, 3.2) reads pixel 12, 3.
struct PixelPoint {
  double x, y;  // pixels from the left and from the top
};

// Where a world point lands in a frame of width x height seen as view says.
PixelPoint Project(const Qorn::VWorldView& view, Vec3 point, int width, int height) {
  const Qorn::VCamera& camera = view.camera;
  // The eye-to-point offset is split into its components along the camera's right and up axes,
  // which are the view-plane coordinates in which left, right, top and bottom are given.
  const Qorn::VVector3 d{point.x - camera.position.x, point.y - camera.position.y, point.z - camera.position.z};
  const auto dot = [](Qorn::VVector3 a, Qorn::VVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  double x = dot(d, camera.right), y = dot(d, camera.up);
  // In perspective the offset is scaled by similar triangles onto the near plane, where the window
  // is measured: a point 5 in front of the eye with x 0.5 and nearVal 1 lands at x 0.1.
  if (!view.orthographic) {
    const double distance = dot(d, camera.forward);
    x *= view.nearVal / distance;
    y *= view.nearVal / distance;
  }
  // The window [left, right] maps to [0, width]; y is flipped because pixel rows count down from
  // the top, so y equal to top gives 0 and y equal to bottom gives height.
  return {(x - view.left) / (view.right - view.left) * width, (view.top - y) / (view.top - view.bottom) * height};
}

// Signed distance in pixels from p to the nearest edge of triangle abc,
// positive inside.
double InsideDistance(PixelPoint p, PixelPoint a, PixelPoint b, PixelPoint c) {
  const PixelPoint corners[3] = {a, b, c};
  // Twice the signed area. Its sign tells which way the projected corners wind, and it is used to
  // flip each edge's cross product so that inside comes out positive for either winding.
  const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  double nearest = 1e300;
  for (int e = 0; e < 3; ++e) {
    const PixelPoint from = corners[e], to = corners[(e + 1) % 3];
    // Dividing an edge's cross product by that edge's length turns it into the perpendicular
    // distance from p to the edge's line.
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    const double cross = (to.x - from.x) * (p.y - from.y) - (to.y - from.y) * (p.x - from.x);
    // The minimum over the three edges is the distance to the nearest edge line; a point outside
    // gets a negative value from at least one edge.
    nearest = std::min(nearest, (area > 0 ? cross : -cross) / length);
  }
  return nearest;
}

// Every pixel of a one-triangle frame is checked against the coverage rule (centre inside the
// projected triangle means red), using the view the frame reported rather than one worked out
// here, for square and non-square frames in both projections.
TEST_F(RenderTest, RedTriangleCoversTheCentresInsideItAndNothingElse) {
  struct Case {
    int width, height;
    const char* projection;
  } kCases[] = {{64, 64, "Orthographic"}, {97, 53, "Orthographic"}, {40, 90, "Perspective"}, {301, 257, "Perspective"}};
  const Vec3 corners[3] = {{-0.6f, -0.5f, 0}, {0.7f, -0.3f, 0}, {0.1f, 0.8f, 0}};
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  MakeBackground("0 0 1");
  Qorn::data::TriangleMesh triangle;
  triangle.vertices = {corners[0], corners[1], corners[2]};
  triangle.triangles = {{0, 1, 2}};
  MakeSurface(triangle, "1 0 0");

  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.projection);
    // The camera is set again for each case, with the viewer's value pool as the context.
    LookDownZ(camera, 3, c.projection, viewer->valuePool());
    const Rendered frame = Render(viewer, c.width, c.height);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    const auto& view = frame.grab->view;
    EXPECT_EQ(view.orthographic, std::string(c.projection) == "Orthographic");
    // The window must have the frame's aspect or pixels would not be square; for 97x53 the ratio
    // must be 97/53, about 1.830.
    EXPECT_NEAR((view.right - view.left) / (view.top - view.bottom), double(c.width) / c.height, 1e-9);

    const PixelPoint a = Project(view, corners[0], c.width, c.height);
    const PixelPoint b = Project(view, corners[1], c.width, c.height);
    // Named t because c already names the case.
    const PixelPoint t = Project(view, corners[2], c.width, c.height);
    int red = 0, wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Each pixel is sampled at its centre, half a pixel in from its corner.
        const double inside = InsideDistance({x + 0.5, y + 0.5}, a, b, t);
        if (std::fabs(inside) < 0.01) continue;  // a centre on the edge may go either way
        const auto expected = inside > 0 ? kRed : kBlue;
        const auto actual = frame.grab->pixel(x, y);
        red += actual == kRed;
        // Only the first five mismatches are reported, but wrong keeps counting all of them.
        if (actual != expected && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << actual[0] << " " << actual[1] << " "
                        << actual[2] << ", expected " << expected[0] << " " << expected[1] << " " << expected[2];
      }
    }
    EXPECT_EQ(wrong, 0);
    // At least a twentieth of the frame must be red, so the check cannot pass on a frame where the
    // triangle covers almost nothing.
    EXPECT_GT(red, c.width * c.height / 20);
  }
}

// A small green square at z = 1 and a larger red one at z = 0 are added in both orders; depth, not
// drawing order, must decide what shows at the centre.
TEST_F(RenderTest, NearerGeometryWinsWhateverTheDrawingOrder) {
  for (bool nearFirst : {false, true}) {
    SCOPED_TRACE(nearFirst ? "near square drawn first" : "far square drawn first");
    auto viewer = MakeViewer("View");
    auto camera = MakeCamera();
    LookDownZ(camera, 5, "Perspective");
    MakeBackground("0 0 1");
    const auto farSquare = Square(0, 0, 1.0f, 0);
    const auto nearSquare = Square(0, 0, 0.5f, 1);
    if (nearFirst) MakeSurface(nearSquare, "0 1 0");
    MakeSurface(farSquare, "1 0 0");
    if (!nearFirst) MakeSurface(nearSquare, "0 1 0");

    const Rendered frame = Render(viewer, 120, 100);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // Three probes: the centre lies on both squares, (0.8, 0.8) only on the far one, and (1.3, 0)
    // on neither, so it shows the background.
    const PixelPoint centre = Project(frame.grab->view, {0, 0, 1}, 120, 100);
    const PixelPoint farOnly = Project(frame.grab->view, {0.8f, 0.8f, 0}, 120, 100);
    const PixelPoint outside = Project(frame.grab->view, {1.3f, 0, 0}, 120, 100);
    EXPECT_EQ(frame.grab->pixel(centre.x, centre.y), kGreen);
    EXPECT_EQ(frame.grab->pixel(farOnly.x, farOnly.y), kRed);
    EXPECT_EQ(frame.grab->pixel(outside.x, outside.y), kBlue);
    // TearDown is called inside the loop to discard this pass's scene before the next pass builds
    // its own.
    TearDown();
  }
}

TEST_F(RenderTest, SmoothShadingFollowsTheVertexNormalsAndFlatShadingDoesNot) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 5, "Orthographic");
  MakeBackground("0 0 0");
  // One face-on square whose normals tip away from the viewer on the right.
  Qorn::data::TriangleMesh mesh = Square(0, 0, 1, 0);
  // tipped has unit length (0.8² + 0.6² = 1) and leans toward +x, away from the camera on the z
  // axis.
  const Vec3 facing{0, 0, 1}, tipped{0.8f, 0, 0.6f};
  // Square lists its corners as (-h,-h), (h,-h), (h,h), (-h,h), so the two right-hand vertices get
  // the tipped normal.
  mesh.normals = {facing, tipped, tipped, facing};
  for (auto style : {Qorn::SurfaceDisplay::Style::kShaded, Qorn::SurfaceDisplay::Style::kFlat}) {
    const bool smooth = style == Qorn::SurfaceDisplay::Style::kShaded;
    SCOPED_TRACE(smooth ? "smooth" : "flat");
    // Each style gets its own surface, which is removed at the end of the pass so that only one is
    // drawn per frame.
    auto surface = MakeSurface(mesh, "1 1 1", style);
    const Rendered frame = Render(viewer, 100, 100);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // The probes at x = ±0.9 sit near the edges, where the interpolated normal is close to facing
    // on the left and close to tipped on the right.
    const PixelPoint left = Project(frame.grab->view, {-0.9f, 0, 0}, 100, 100);
    const PixelPoint right = Project(frame.grab->view, {0.9f, 0, 0}, 100, 100);
    const int leftGrey = frame.grab->pixel(left.x, left.y)[0], rightGrey = frame.grab->pixel(right.x, right.y)[0];
    if (smooth) {
      // Smooth shading interpolates the vertex normals, so the left probe must be clearly brighter
      // than the right one.
      EXPECT_GT(leftGrey, rightGrey + 30);
    } else {
      // Flat shading lights by the face normal, which comes from the corners and faces +z, so both
      // probes are full white whatever the vertex normals say.
      EXPECT_EQ(leftGrey, 255);
      EXPECT_EQ(rightGrey, 255);
    }
    surface->remove();
  }
}

TEST_F(RenderTest, LinesAndPointsAreDrawnWhereTheyProject) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 5, "Orthographic");
  MakeBackground("0 0 0");
  auto lines = Qorn::VObject::create<Qorn::LinesDisplay>("Lines");
  Qorn::data::LineSet set;
  set.segments = {{{-0.8f, -0.5f, 0}, {0.8f, -0.5f, 0}}};
  lines->getSlot(Qorn::LinesDisplay::kInput)->ownParameter()->notifyValueChange(
      Qorn::MakeValue(Qorn::data::Share(set)), {});
  Set(lines, Qorn::DisplayInputs::kColor, "1 0 0");
  // With a width of 1 the segment must cover exactly one pixel row at each probe.
  Set(lines, Qorn::DisplayInputs::kLineWidth, "1");
  auto points = Qorn::VObject::create<Qorn::PointsDisplay>("Points");
  Qorn::data::PointCloud cloud;
  cloud.points = {{0.3f, 0.4f, 0}};
  points->getSlot(Qorn::PointsDisplay::kPointsInput)->ownParameter()->notifyValueChange(
      Qorn::MakeValue(Qorn::data::Share(cloud)), {});
  Set(points, Qorn::DisplayInputs::kColor, "0 1 0");
  Set(points, Qorn::DisplayInputs::kPointSize, "5");

  const Rendered frame = Render(viewer, 80, 80);
  ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
  const auto& view = frame.grab->view;
  // The probes lie along the segment, away from its ends at ±0.8.
  for (float x : {-0.7f, 0.0f, 0.7f}) {
    const PixelPoint onLine = Project(view, {x, -0.5f, 0}, 80, 80);
    int redInColumn = 0;
    // Of the three pixels straddling the projected row, exactly one must be red: the line is
    // neither missing nor thicker than a pixel.
    for (int dy = -1; dy <= 1; ++dy) redInColumn += frame.grab->pixel(onLine.x, onLine.y + dy) == kRed;
    EXPECT_EQ(redInColumn, 1) << "at x " << x;
  }
  const PixelPoint dot = Project(view, {0.3f, 0.4f, 0}, 80, 80);
  EXPECT_EQ(frame.grab->pixel(dot.x, dot.y), kGreen);
  // Four pixels to the right lies beyond a point of size 5 and must show the black background.
  EXPECT_EQ(frame.grab->pixel(dot.x + 4, dot.y), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(RenderTest, AMeshIsDrawnInTheColoursItsFileGaveItsVertices) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 5, "Orthographic");
  MakeBackground("0 0 0");
  // Face-on, so lighting leaves each colour as it is; the module's own
  // colour is white and must not show.
  Qorn::data::TriangleMesh mesh = Square(0, 0, 1, 0);
  // Normals pointing straight at the camera give full light, so the red vertex colour comes out
  // exactly as 255, 0, 0.
  mesh.normals.assign(4, Vec3{0, 0, 1});
  mesh.colors.assign(4, Qorn::data::Color{1, 0, 0, 1});
  for (auto style : {Qorn::SurfaceDisplay::Style::kShaded, Qorn::SurfaceDisplay::Style::kFlat}) {
    SCOPED_TRACE(style == Qorn::SurfaceDisplay::Style::kShaded ? "shaded" : "flat");
    auto surface = MakeSurface(mesh, "1 1 1", style);
    const Rendered frame = Render(viewer, 60, 60);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // An off-centre probe inside the square, away from the diagonal that the two triangles share.
    const PixelPoint centre = Project(frame.grab->view, {0.2f, 0.1f, 0}, 60, 60);
    EXPECT_EQ(frame.grab->pixel(centre.x, centre.y), kRed);
    surface->remove();
  }
}

TEST_F(RenderTest, PointsWithNormalsAreLitLikeTheSurfaceTheySample) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 5, "Orthographic");
  MakeBackground("0 0 0");
  const struct {
    Vec3 position, normal;
    int grey;  // 255 lit face-on; the ambient share of it seen edge-on
  } kPoints[] = {
      {{-0.5f, 0, 0}, {0, 0, 1}, 255},
      {{0, 0, 0}, {0, 0, -2}, 255},  // facing away is lit alike, whatever its length
      {{0.5f, 0, 0}, {1, 0, 0}, 77},
      {{0, 0.5f, 0}, {0, 0, 0}, 255},  // "unknown": drawn unlit, not dark
  };
  Qorn::data::PointCloud cloud;
  for (const auto& point : kPoints) {
    cloud.points.push_back(point.position);
    cloud.normals.push_back(point.normal);
  }
  auto points = Qorn::VObject::create<Qorn::PointsDisplay>("Points");
  points->getSlot(Qorn::PointsDisplay::kPointsInput)->ownParameter()->notifyValueChange(
      Qorn::MakeValue(Qorn::data::Share(cloud)), {});
  // With white as the colour, each grey level is the lighting factor times 255.
  Set(points, Qorn::DisplayInputs::kColor, "1 1 1");
  Set(points, Qorn::DisplayInputs::kPointSize, "5");

  const Rendered frame = Render(viewer, 80, 80);
  ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
  for (const auto& point : kPoints) {
    const PixelPoint dot = Project(frame.grab->view, point.position, 80, 80);
    const auto pixel = frame.grab->pixel(dot.x, dot.y);
    // 77 is 0.3 × 255 = 76.5 rounded, the ambient share for a normal at right angles to the view.
    EXPECT_EQ(pixel, (std::array<int, 4>{point.grey, point.grey, point.grey, 255}))
        << "normal " << point.normal.x << " " << point.normal.y << " " << point.normal.z;
  }
}

TEST_F(RenderTest, AlphaIsZeroWhereNothingIsDrawnWithoutABackground) {
  struct Case {
    bool background;
    int backgroundAlpha;
  } kCases[] = {{false, 0}, {true, 255}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.background ? "with background" : "without background");
    auto viewer = MakeViewer("View");
    auto camera = MakeCamera();
    LookDownZ(camera, 5, "Orthographic");
    if (c.background) MakeBackground("0 0 1");
    MakeSurface(Square(0, 0, 0.2f, 0), "1 0 0");
    // alpha=true makes the grab ask for a fourth channel; without it pixel() reports 255 as alpha.
    const Rendered frame = Render(viewer, 50, 50, /*alpha=*/true);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // The centre lies on the small red square (half-size 0.2), which is opaque in both cases.
    EXPECT_EQ(frame.grab->pixel(25, 25), kRed);
    // (2, 2) lies outside the square, so only the clear colour decides its alpha.
    EXPECT_EQ(frame.grab->pixel(2, 2)[3], c.backgroundAlpha);
    TearDown();
  }
}

TEST_F(RenderTest, DepthSamplesAreLinearEyeDistanceBetweenNearAndFar) {
  struct Case {
    int depthBytes;
    const char* projection;
    double eyeDistance;
    int expected;    // sample where the square is
    int background;  // sample where nothing is drawn
  } kCases[] = {
      // 16-bit: (d - near) / (far - near) * 65535; 8-bit: (far - d) / (far - near) * 255
      {2, "Perspective", 5, 26214, 65535}, {2, "Perspective", 8, 45875, 65535},
      {1, "Perspective", 5, 153, 0},       {1, "Perspective", 8, 77, 0},
      {2, "Orthographic", 5, 26214, 65535}, {1, "Orthographic", 8, 77, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.depthBytes * 8) + "-bit " + c.projection + " at " + std::to_string(c.eyeDistance));
    auto viewer = MakeViewer("View");
    auto camera = MakeCamera();
    LookDownZ(camera, c.eyeDistance, c.projection);
    // Near 1 and far 11 give a range of 10. At eye distance 5 the 16-bit sample is 4/10 of 65535 =
    // 26214 and the 8-bit one is 6/10 of 255 = 153; at 8 they are 45874.5 and 76.5, hence 45875,
    // 77 and the tolerance of 1.
    Set(camera, Qorn::CameraObject::kNear, "1");
    Set(camera, Qorn::CameraObject::kFar, "11");
    MakeSurface(Square(0, 0, 0.3f, 0), "1 0 0");
    const Rendered frame = Render(viewer, 64, 48, false, c.depthBytes);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // Every tile must carry depth when depth was asked for.
    EXPECT_EQ(frame.grab->depthTiles, frame.grab->tiles);
    EXPECT_NEAR(frame.grab->depthAt(32, 24), c.expected, 1);
    // The background holds the far value: 65535 on the 16-bit scale, 0 on the reversed 8-bit one.
    EXPECT_EQ(frame.grab->depthAt(0, 0), c.background);
    // The reported view must keep the camera's near and far, since the expected samples are
    // computed from them.
    EXPECT_DOUBLE_EQ(frame.grab->view.nearVal, 1);
    EXPECT_DOUBLE_EQ(frame.grab->view.farVal, 11);
    TearDown();
  }
}

TEST_F(RenderTest, BrokenDataIsSkippedAndTheRestIsDrawn) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 5, "Orthographic");
  MakeBackground("0 0 1");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // A good square, a triangle through a NaN corner, one through an infinite
  // corner, one with an index past the end, and NaN normals everywhere.
  Qorn::data::TriangleMesh mesh = Square(0, 0, 0.4f, 0);
  // Vertex 4 has a NaN x and vertex 5 an infinite x.
  mesh.vertices.push_back({nan, 0, 0});
  mesh.vertices.push_back({inf, 1, 0});
  mesh.triangles.push_back({0, 1, 4});
  mesh.triangles.push_back({0, 2, 5});
  // Index 99 is past the six vertices.
  mesh.triangles.push_back({0, 1, 99});
  // Every vertex normal is NaN, the square's included, so no vertex has a usable normal.
  mesh.normals.assign(mesh.vertices.size(), Vec3{nan, nan, nan});
  // Every style, wireframe and debug included, must finish with status 0 and leave the corner as
  // background.
  for (auto style : {Qorn::SurfaceDisplay::Style::kShaded, Qorn::SurfaceDisplay::Style::kFlat,
                     Qorn::SurfaceDisplay::Style::kWireframe, Qorn::SurfaceDisplay::Style::kDebug}) {
    SCOPED_TRACE(static_cast<int>(style));
    auto surface = MakeSurface(mesh, "1 0 0", style);
    const Rendered frame = Render(viewer, 60, 60);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // (2, 2) lies outside the square of half-size 0.4; the broken triangles must not spill onto
    // it.
    EXPECT_EQ(frame.grab->pixel(2, 2), kBlue);
    if (style == Qorn::SurfaceDisplay::Style::kFlat) {
      EXPECT_EQ(frame.grab->pixel(30, 30), kRed) << "face normals do not need the broken vertex normals";
    }
    surface->remove();
  }
}

}  // namespace
}  // namespace render_test
