// Renders from several threads at once, and a frame asked for from inside a
// frame on the same thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

#include "tests/tesk/render/render_test_support.h"

namespace render_test {
namespace {

// Renders one reference frame, then has three threads render the same viewer eight times each with
// the same size and arguments. Any frame that fails, or whose color or depth differs from the
// reference in any value, counts as a mismatch for its thread.
TEST_F(RenderTest, ConcurrentRendersOfOneViewerAllGetTheWholeFrame) {
  auto viewer = MakeViewer("View");
  auto camera = MakeCamera();
  LookDownZ(camera, 4, "Perspective");
  MakeBackground("0 0 0.5");
  MakeSurface(Square(0.1f, 0.2f, 0.8f, 0), "1 0.2 0.2", Qorn::SurfaceDisplay::Style::kFlat);
  // The reference uses exactly the arguments the threads use, so comparing whole color and depth
  // vectors is an exact test rather than a tolerance check.
  const Rendered reference = Render(viewer, 301, 263, false, 2);
  ASSERT_EQ(reference.result.status, 0) << reference.result.reason;

  constexpr int kThreads = 3, kFrames = 8;
  // Each thread has its own counter and writes only that element, so the threads share no counter
  // while they run.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable moves on before the thread reads it.
    // Everything else is captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFrames; ++i) {
        const Rendered frame = Render(viewer, 301, 263, false, 2);
        if (frame.result.status != 0 || frame.grab->color != reference.grab->color ||
            frame.grab->depth != reference.grab->depth)
          ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Comparing the whole vector shows which thread saw mismatches, and how many frames were
  // affected.
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

// Writes through the right viewer's context while both viewers render: the
// left viewer's frames stay exactly what they were before the writes began.
TEST_F(RenderTest, RendersOfTwoViewersRunBesideWritesThroughTheirContexts) {
  auto left = MakeViewer("Left");
  auto right = MakeViewer("Right");
  auto camera = MakeCamera();
  auto surface = MakeSurface(Square(0, 0, 0.5f, 0), "1 1 1");
  const Rendered left_before = Render(left, 64, 48);
  ASSERT_EQ(left_before.result.status, 0) << left_before.result.reason;
  const auto& pixels = left_before.grab->color;
  // Precondition: some pixel differs from the first one. If the left viewer drew a blank frame,
  // "unchanged by the writes" would hold trivially and prove nothing.
  ASSERT_NE(std::count(pixels.begin(), pixels.end(), pixels[0]), static_cast<std::ptrdiff_t>(pixels.size()))
      << "the left viewer draws nothing a write could change";

  std::atomic<bool> stop{false};
  // Alternates the surface color between two values in the right viewer's context, running the
  // scheduler after each write, until stop is set.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      surface->getSlot(Qorn::DisplayInputs::kColor)->ownParameter()->setValueFromText(i % 2 ? "1 0 0" : "0 1 0",
                                                                                        right->valuePool());
      Qorn::VScheduler::runPending();
    }
  });
  int failures = 0, left_changed = 0;
  // Twenty rounds, each rendering the left viewer and then the right, all while the writer keeps
  // changing the color.
  for (int i = 0; i < 20; ++i) {
    const Rendered left_frame = Render(left, 64, 48);
    failures += left_frame.result.status != 0;
    // Adds one for each left frame whose color differs from the frame taken before the writer
    // started.
    left_changed += left_frame.grab->color != left_before.grab->color;
    failures += Render(right, 64, 48).result.status != 0;
  }
  // stop must be set before the join. The writer only leaves its loop on seeing it, so the join
  // would never return otherwise.
  stop = true;
  writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(left_changed, 0) << "writes through the right viewer's context showed in the left viewer";
  // And they did land in the right viewer: its square is red or green now, not white.
  const Rendered right_after = Render(right, 64, 48);
  EXPECT_NE(right_after.grab->color, left_before.grab->color);
}

// Asks its renderer for another frame while the first is being delivered.
class ReenteringGrab : public AssemblingGrab {
 public:
  // The renderer is kept so that beginFrame can ask it for a second frame.
  explicit ReenteringGrab(Tessel::StrongPtr<VFrameBuffer::Renderer> renderer)
      : AssemblingGrab(false, 0), renderer_(std::move(renderer)) {}
  // Runs while the outer render is delivering its frame. It asks the same renderer, on the same
  // thread, for a 4x4 frame with empty scene objects, and stores that result. It then begins the
  // outer frame normally, so the outer render can still finish.
  bool beginFrame(uint32_t w, uint32_t h, uint32_t tw, uint32_t th) override {
    AssemblingGrab inner(false, 0);
    innerResult = renderer_->render(inner, 4, 4, Qorn::VSceneObjects(), Qorn::VFrameBuffer(), Qorn::VRenderPrecision());
    return AssemblingGrab::beginFrame(w, h, tw, th);
  }
  // Read by the test after the outer render returns.
  VFrameBuffer::RenderResult innerResult;

 private:
  Tessel::StrongPtr<VFrameBuffer::Renderer> renderer_;
};

// The outer 16x16 render must succeed. The nested request must come back with status 1 and the
// quoted reason instead of blocking. The grab must also count exactly one tile.
TEST_F(RenderTest, AFrameAskedForInsideAFrameOnTheSameThreadFailsInsteadOfHanging) {
  auto viewer = MakeViewer("View");
  MakeCamera();
  // The renderer comes from the viewer's frame-buffer input, read with an empty context.
  const auto renderer = viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, {}).renderer;
  auto grab = Tessel::MakeStrong<ReenteringGrab>(renderer);
  const auto outer = renderer->render(*grab, 16, 16, Qorn::VSceneObjects(), Qorn::VFrameBuffer(), Qorn::VRenderPrecision());
  EXPECT_EQ(outer.status, 0) << outer.reason;
  EXPECT_EQ(grab->innerResult.status, 1);
  EXPECT_NE(grab->innerResult.reason.find("already rendering a frame on this thread"), std::string::npos)
      << grab->innerResult.reason;
  EXPECT_EQ(grab->tiles, 1);
}

}  // namespace
}  // namespace render_test
