// The camera fits data of any size and place: a file loaded, displayed and
// captured in the default scene is seen whole, with no view action, and so
// is it after every view action, because each frame fits the clipping range
// to what it draws.
#include <gtest/gtest.h>

#include <cstdio>

#include "tesk/catalogue/default_scene.h"
#include "tesk/io/loader.h"
#include "tesk/objects/accept_list.h"
#include "tests/tesk/io/io_test_support.h"
#include "tests/tesk/render/render_test_support.h"

namespace {

using render_test::Fire;

using render_test::AssemblingGrab;

// A closed box of side size centred on centre, as an OBJ text with every
// digit a double carries.
std::string BoxObj(double size, Qorn::VVector3 centre) {
  std::string text;
  char line[160];
  for (int corner = 0; corner < 8; ++corner) {
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", centre.x + ((corner & 1) ? 0.5 : -0.5) * size,
                  centre.y + ((corner & 2) ? 0.5 : -0.5) * size, centre.z + ((corner & 4) ? 0.5 : -0.5) * size);
    text += line;
  }
  // Two triangles per face, corners numbered from 1 as OBJ counts them.
  text += "f 1 3 4\nf 1 4 2\nf 5 6 8\nf 5 8 7\nf 1 2 6\nf 1 6 5\n"
          "f 3 7 8\nf 3 8 4\nf 1 5 7\nf 1 7 3\nf 2 4 8\nf 2 8 6\n";
  return text;
}

struct Coverage {
  bool touchesEdge = false;
  double widthShare = 0, heightShare = 0;  // of the box around the drawn pixels
};

Coverage CoverageOf(const AssemblingGrab& grab) {
  const auto background = grab.pixel(0, 0);
  uint32_t minX = grab.width, maxX = 0, minY = grab.height, maxY = 0;
  bool any = false;
  for (uint32_t y = 0; y < grab.height; ++y)
    for (uint32_t x = 0; x < grab.width; ++x)
      if (grab.pixel(x, y) != background) {
        any = true;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  Coverage coverage;
  if (!any) return coverage;
  coverage.touchesEdge = minX == 0 || minY == 0 || maxX + 1 == grab.width || maxY + 1 == grab.height;
  coverage.widthShare = (maxX - minX + 1.0) / grab.width;
  coverage.heightShare = (maxY - minY + 1.0) / grab.height;
  return coverage;
}

class FramingTest : public io_test::IoSceneTest {
 protected:
  static Tessel::StrongPtr<AssemblingGrab> Capture(const Tessel::StrongPtr<Qorn::Viewer>& viewer) {
    auto grab = Tessel::MakeStrong<AssemblingGrab>(false, 2);
    const auto context = viewer->valuePool();
    const auto frameBuffer = viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, context);
    const auto objects = viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, context);
    EXPECT_TRUE(frameBuffer.renderer);
    if (!frameBuffer.renderer) return grab;
    const auto result = frameBuffer.renderer->render(*grab, 800, 600, objects, frameBuffer, Qorn::VRenderPrecision());
    EXPECT_EQ(result.status, 0) << result.reason;
    return grab;
  }

  static Tessel::StrongPtr<Qorn::VObject> Display(const Tessel::StrongPtr<Qorn::VObject>& object) {
    const auto acceptors = Qorn::VAcceptList::getAcceptors(object, std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max());
    for (const auto& acception : *acceptors)
      if (auto creator = acception.creator.lock(); creator && creator->identifier() == "ShadedSurface")
        return object->createChild(acception);
    ADD_FAILURE() << "no shaded surface for " << object->name();
    return {};
  }
};

void ExpectWholeAndSensible(const AssemblingGrab& grab, const Qorn::VWorldView& view) {
  const Coverage coverage = CoverageOf(grab);
  EXPECT_FALSE(coverage.touchesEdge) << "the data runs out of the frame";
  EXPECT_GT(std::max(coverage.widthShare, coverage.heightShare), 0.2) << "the data is lost in the frame";
  EXPECT_GT(view.farVal, view.nearVal);
  EXPECT_EQ(grab.view.nearVal, view.nearVal) << "the capture reports the clipping range it drew with";
}

TEST_F(FramingTest, DataOfAnySizeFarFromTheOriginIsSeenWholeAfterLoadAndAfterEveryViewAction) {
  const Qorn::VVector3 centre{1000, -500, 300};
  for (double size : {0.001, 1.0, 50000.0}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
    const auto context = scene.viewer->valuePool();
    io_test::WriteFile(Path("box.obj"), BoxObj(size, centre));
    Qorn::VLoader::LoadSuccess result;
    auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
    ASSERT_TRUE(loaded) << result.error;
    ASSERT_TRUE(Display(loaded));
    Qorn::VScheduler::runPending();

    auto first = Capture(scene.viewer);
    ExpectWholeAndSensible(*first, first->view);
    for (const char* action : {Qorn::CameraObject::kTopView, Qorn::CameraObject::kFrontView,
                               Qorn::CameraObject::kSideView, Qorn::CameraObject::kResetView}) {
      SCOPED_TRACE(action);
      Fire(scene.camera, action, context);
      auto frame = Capture(scene.viewer);
      ExpectWholeAndSensible(*frame, frame->view);
    }
    Qorn::VScheduler::runPending();
    for (const auto& object : io_test::SceneObjects()) object->remove();
  }
}

TEST_F(FramingTest, NearAndFarWrittenByHandAreKept) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  const auto context = scene.viewer->valuePool();
  io_test::WriteFile(Path("box.obj"), BoxObj(2, {0, 0, 0}));
  Qorn::VLoader::LoadSuccess result;
  auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
  ASSERT_TRUE(loaded) << result.error;
  ASSERT_TRUE(Display(loaded));
  Qorn::VScheduler::runPending();
  EXPECT_NE(Capture(scene.viewer)->view.farVal, 100) << "unset, the range is fitted";

  ASSERT_TRUE(scene.camera->getSlot(Qorn::CameraObject::kFar)->ownParameter()->setValueFromText("100", context));
  const auto frame = Capture(scene.viewer);
  EXPECT_EQ(frame->view.nearVal, 0.01);
  EXPECT_EQ(frame->view.farVal, 100) << "even a write of the default value counts";
}

TEST_F(FramingTest, ACameraPlacedByHandIsNotMovedByTheFirstData) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  const auto context = scene.viewer->valuePool();
  ASSERT_TRUE(scene.camera->getSlot(Qorn::CameraObject::kPosition)->ownParameter()->setValueFromText("0 0 9", context));
  io_test::WriteFile(Path("box.obj"), BoxObj(1, {50, 0, 0}));
  Qorn::VLoader::LoadSuccess result;
  auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
  ASSERT_TRUE(loaded) << result.error;
  ASSERT_TRUE(Display(loaded));
  Qorn::VScheduler::runPending();
  Capture(scene.viewer);
  EXPECT_EQ(scene.camera->readInput<Qorn::VVector3>(Qorn::CameraObject::kPosition, context), (Qorn::VVector3{0, 0, 9}));
}

}  // namespace
