// Viewers as the renderer sees them: contexts, split views, the renderer
// switch, installed renderers, and per-viewer cameras.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tesk/catalogue/default_scene.h"
#include "tesk/render/rendering_switch.h"
#include "tests/tesk/render/render_test_support.h"

namespace render_test {
namespace {

// Collects, in iteration order, the objects in the viewer's scene-objects selection, read in the
// global (empty) context. Each callback returns true.
std::vector<Tessel::StrongPtr<Qorn::VObject>> Shown(const Tessel::StrongPtr<Qorn::Viewer>& viewer) {
  std::vector<Tessel::StrongPtr<Qorn::VObject>> objects;
  viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, {})
      .selection.iterate([&](int, const Tessel::StrongPtr<Qorn::VObject>& object) {
        objects.push_back(object);
        return true;
      });
  return objects;
}

// True when the viewer's frame-buffer input carries a renderer. It reads in the global context.
bool HasRenderer(const Tessel::StrongPtr<Qorn::Viewer>& viewer) {
  return bool(viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {}).renderer);
}

// The centre of the box around the pixels that differ from the top-left
// corner pixel (the background), as shares of the frame; -1 when there are
// none.
std::pair<double, double> ContentCentre(const AssemblingGrab& grab) {
  // The corner pixel stands for the background, so content that covers that corner hides itself.
  // Bounds start outside the 0..1 share range, so the first differing pixel sets them all. maxX
  // below 0 then means none were found.
  const auto background = grab.pixel(0, 0);
  double minX = 2, maxX = -1, minY = 2, maxY = -1;
  for (uint32_t y = 0; y < grab.height; ++y)
    for (uint32_t x = 0; x < grab.width; ++x)
      if (grab.pixel(x, y) != background) {
        // Pixel centres are used as shares. In an 80-wide frame, x = 39 gives 39.5 / 80 = 0.49375.
        minX = std::min(minX, (x + 0.5) / grab.width);
        maxX = std::max(maxX, (x + 0.5) / grab.width);
        minY = std::min(minY, (y + 0.5) / grab.height);
        maxY = std::max(maxY, (y + 0.5) / grab.height);
      }
  if (maxX < 0) return {-1, -1};
  return {(minX + maxX) / 2, (minY + maxY) / 2};
}

// The background colour is written only in the viewer's MonoViewer pool. A green centre pixel
// therefore proves the renderer reads values through that pool and not the global one.
TEST_F(RenderTest, TheDefaultViewerDrawsThroughItsMonoViewerContext) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  ASSERT_TRUE(scene.viewer->valuePool());
  EXPECT_EQ(scene.viewer->valuePool()->name(), "MonoViewer");
  EXPECT_TRUE(HasRenderer(scene.viewer));
  Set(scene.background, Qorn::BackgroundObject::kColor, "0 1 0", scene.viewer->valuePool());
  const Rendered frame = Render(scene.viewer, 40, 30);
  ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
  EXPECT_EQ(frame.grab->pixel(20, 15), kGreen) << "the background is read through the viewer's context";
}

// Each viewer gets its own value pool named after it, yet both list the same scene objects.
// Display modules added or removed later join or leave every viewer's list together.
TEST_F(RenderTest, ASecondViewerOwnsItsContextAndShowsWhatTheFirstShows) {
  auto first = MakeViewer("Left");
  auto camera = MakeCamera();
  auto surface = MakeSurface(Square(0, 0, 1, 0), "1 0 0");
  auto second = MakeViewer("Right");
  ASSERT_TRUE(second->valuePool());
  EXPECT_EQ(second->valuePool()->name(), "Right");
  EXPECT_NE(second->valuePool(), first->valuePool());
  EXPECT_EQ(Shown(second), Shown(first));
  EXPECT_EQ(Shown(second).size(), 2u);

  auto later = MakeSurface(Square(0, 0, 1, 0), "0 1 0");
  EXPECT_EQ(Shown(first).size(), 3u) << "a new display module joins every viewer";
  EXPECT_EQ(Shown(second).size(), 3u);
  later->remove();
  EXPECT_EQ(Shown(first).size(), 2u) << "and leaves every viewer when removed";
  EXPECT_EQ(Shown(second).size(), 2u);
}

TEST_F(RenderTest, ViewersMadeWhileRenderingIsSwitchedOffHaveNoRenderer) {
  // Rendering availability is looked at only when a viewer is made. Switching it back on does not
  // give the earlier viewer a renderer.
  Qorn::SetRenderingAvailable(false);
  auto without = MakeViewer("Without");
  Qorn::SetRenderingAvailable(true);
  auto with = MakeViewer("With");
  EXPECT_FALSE(HasRenderer(without));
  EXPECT_TRUE(HasRenderer(with));
}

// A renderer of a test's own: fills every pixel with one colour.
class FlatRenderer : public VFrameBuffer::Renderer {
 public:
  // Counts frames and makes the grab calls in the order layer, begin, one tile, end. The single
  // tile starts at 0,0 and has the frame's full size.
  VFrameBuffer::RenderResult render(VFrameBuffer::Grab& grab, int32_t width, int32_t height, const Qorn::VSceneObjects&,
                                    const Qorn::VFrameBuffer&, const Qorn::VRenderPrecision&) override {
    ++frames;
    grab.layer();
    grab.beginFrame(width, height, width, height);
    // Three bytes per pixel, every one 200. No alpha is delivered, yet the grab reads alpha 255.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 200);
    grab.deliverTile({0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), pixels.data(), nullptr});
    grab.endFrame(Qorn::VRenderContext());
    return {};
  }
  int frames = 0;
};

TEST_F(RenderTest, ATestCanInstallItsOwnRendererOnAViewer) {
  auto viewer = MakeViewer("View");
  auto flat = Tessel::MakeStrong<FlatRenderer>();
  viewer->setRenderer(flat);
  const Rendered frame = Render(viewer, 8, 4);
  EXPECT_EQ(flat->frames, 1);
  EXPECT_EQ(frame.grab->pixel(7, 3), (std::array<int, 4>{200, 200, 200, 255}));
  // Installing a null renderer leaves the viewer without one.
  viewer->setRenderer(nullptr);
  EXPECT_FALSE(HasRenderer(viewer));
}

TEST_F(RenderTest, ViewActionsFrameTheDrawnSceneFromTheirSide) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  MakeBackground("0 0 0");
  // A box of data well away from the origin.
  Qorn::data::TriangleMesh box = Square(5, 2, 0.5f, -3);
  box.vertices.push_back({5, 2, -4});
  box.triangles.push_back({0, 1, 4});
  MakeSurface(box, "1 1 1");
  const auto context = viewer->valuePool();
  // Each action must leave the camera facing the given direction. The reset direction is (-2.2,
  // -1.6, -3.0) divided by its length, sqrt(4.84 + 2.56 + 9) = sqrt(16.4).
  struct Case {
    const char* action;
    Qorn::VVector3 forward;
  } kCases[] = {{Qorn::CameraObject::kTopView, {0, -1, 0}},
                {Qorn::CameraObject::kFrontView, {0, 0, -1}},
                {Qorn::CameraObject::kSideView, {-1, 0, 0}},
                {Qorn::CameraObject::kResetView, {-2.2 / std::sqrt(16.4), -1.6 / std::sqrt(16.4), -3.0 / std::sqrt(16.4)}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.action);
    // The action is fired in the viewer's context only. The check after the loop shows that the
    // global camera position is untouched.
    Fire(camera, c.action, context);
    const Rendered frame = Render(viewer, 80, 60);
    ASSERT_EQ(frame.result.status, 0) << frame.result.reason;
    // The camera the grab was handed with the finished frame, which is what the renderer actually
    // used.
    const Qorn::VCamera& seen = frame.grab->view.camera;
    EXPECT_NEAR(seen.forward.x, c.forward.x, 1e-3);
    EXPECT_NEAR(seen.forward.y, c.forward.y, 1e-3);
    EXPECT_NEAR(seen.forward.z, c.forward.z, 1e-3);
    // Every action leaves the target at (5, 2, -3.5) in the viewer's context. The content centre
    // must then fall within 0.1 of the frame's middle on both axes.
    const Qorn::VVector3 target = camera->readInput<Qorn::VVector3>(Qorn::CameraObject::kTarget, context);
    EXPECT_NEAR(target.x, 5, 1e-6);
    EXPECT_NEAR(target.y, 2, 1e-6);
    EXPECT_NEAR(target.z, -3.5, 1e-6);
    const auto [x, y] = ContentCentre(*frame.grab);
    EXPECT_NEAR(x, 0.5, 0.1) << "the data is in the middle of the frame";
    EXPECT_NEAR(y, 0.5, 0.1);
  }
  EXPECT_EQ(camera->readInput<Qorn::VVector3>(Qorn::CameraObject::kPosition, {}), Qorn::CameraObject::kDefaultPosition)
      << "the global camera stays where it was";
}

TEST_F(RenderTest, TwoViewersWithDifferentCameraValuesRenderDifferentImages) {
  auto left = MakeViewer("Left");
  auto right = MakeViewer("Right");
  auto camera = MakeCamera();
  MakeBackground("0 0 0");
  MakeSurface(Square(0.5f, 0, 0.4f, 0), "1 0 0");
  // Both viewers look down z at distance 5 in their own pools. Then only the right pool's position
  // is moved to x = 3, while the one camera object is shared.
  LookDownZ(camera, 5, "Perspective", left->valuePool());
  LookDownZ(camera, 5, "Perspective", right->valuePool());
  Set(camera, Qorn::CameraObject::kPosition, "3 0 5", right->valuePool());

  const Rendered leftBefore = Render(left, 64, 64);
  const Rendered rightFrame = Render(right, 64, 64);
  // The left viewer is rendered before and after the right one. Equal images show that rendering
  // through one pool leaves the other's values alone.
  const Rendered leftAfter = Render(left, 64, 64);
  ASSERT_EQ(leftBefore.result.status, 0);
  ASSERT_EQ(rightFrame.result.status, 0);
  EXPECT_NE(leftBefore.grab->color, rightFrame.grab->color);
  EXPECT_EQ(leftBefore.grab->color, leftAfter.grab->color) << "rendering the other viewer changed nothing here";
  EXPECT_NEAR(rightFrame.grab->view.camera.position.x, 3, 1e-9);
  EXPECT_NEAR(leftBefore.grab->view.camera.position.x, 0, 1e-9);
}

}  // namespace
}  // namespace render_test
