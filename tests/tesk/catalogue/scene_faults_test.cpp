// Faults of the host found against its description: actions fired in several
// contexts before one update, relative file names set while another
// directory is current, paths holding NUL bytes, the navigator's camera
// after a replay, and the context name of a removed viewer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tesk/catalogue/default_scene.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/run_script.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/saveable.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using Qorn::CameraObject;
using Qorn::VVector3;

// Adds two helpers to the io scene fixture: Emit fires an action slot in one context, and Run
// executes a script and then drains the scheduler.
class SceneFaultsTest : public io_test::IoSceneTest {
 protected:
  static void Emit(const Tessel::StrongPtr<Qorn::VObject>& object, const std::string& action,
                   const Tessel::StrongPtr<Qorn::ValuePool>& context) {
    // The action is held as the value of the slot's parameter in that context; the reference cast
    // throws std::bad_cast if that value holds another type, which fails the test.
    auto parameter = object->getSlot(action)->getParameter();
    auto value = parameter->getValue(context);
    auto& typed = dynamic_cast<const Qorn::VTypedValueBase<Tessel::StrongPtr<Qorn::VAction>>&>(*value);
    typed.getValue()->emitAction(context, parameter);
  }
  static std::vector<std::string> Run(const std::string& script) {
    std::vector<std::string> errors;
    Qorn::RunScript("test", script, errors);
    // Draining the pending updates makes the script's effects visible before the errors are
    // returned.
    Qorn::VScheduler::runPending();
    return errors;
  }
};

TEST_F(SceneFaultsTest, OneBatchFiringAViewActionInTwoViewersMovesBothCameras) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  auto second = Qorn::VObject::create<Qorn::Viewer>("Second");
  // A torus mesh and a shaded surface fed by it give both viewers something to frame.
  ASSERT_TRUE(Run("Torus = new Sources/TorusMesh\n\"Torus\\x1fShadedSurface\" = new Display/ShadedSurface\n"
                  "\"Torus\\x1fShadedSurface\".Mesh <- Torus.Mesh\n").empty());
  const auto first = scene.viewer->valuePool(), other = second->valuePool();
  // The same action is fired in two contexts before a single update, so each context must keep its
  // own request rather than the second replacing the first.
  Emit(scene.camera, CameraObject::kTopView, first);
  Emit(scene.camera, CameraObject::kTopView, other);
  Qorn::VScheduler::runPending();
  for (const auto& context : {first, other}) {
    SCOPED_TRACE(context->name());
    const VVector3 position = scene.camera->readInput<VVector3>(CameraObject::kPosition, context);
    const VVector3 target = scene.camera->readInput<VVector3>(CameraObject::kTarget, context);
    // Equal x and z with a higher y mean the camera sits straight above its target.
    EXPECT_NEAR(position.x, target.x, 1e-9) << "the camera looks straight down";
    EXPECT_GT(position.y, target.y);
    EXPECT_NEAR(position.z, target.z, 1e-9);
  }
  // Only viewer contexts were targeted, so the global camera must keep its default position.
  EXPECT_EQ(scene.camera->readInput<VVector3>(CameraObject::kPosition, {}), CameraObject::kDefaultPosition)
      << "the global camera was not asked to move";
}

TEST_F(SceneFaultsTest, ARelativeFileNameIsTakenFromTheDirectoryCurrentWhenItIsSet) {
  io_test::WriteFile(Path("tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::filesystem::path before = std::filesystem::current_path();
  // The name is set while dir_ is current, and the old directory is restored before the update
  // reads the file, so the relative name must have been resolved when it was set.
  std::filesystem::current_path(dir_);
  std::vector<std::string> errors;
  Qorn::RunScript("test", "Data = new Files/MeshFile\nData.FileName = tri.obj\n", errors);
  std::filesystem::current_path(before);  // as run_script restores it, before the update reads the file
  Qorn::VScheduler::runPending();
  EXPECT_EQ(errors, std::vector<std::string>{});
  auto data = io_test::Find("Data");
  ASSERT_TRUE(data);
  // The stored file name is the absolute path under dir_, which shows it was resolved at set time.
  EXPECT_EQ(data->getSlot("FileName")->getParameter()->getValueAsText({}), Path("tri.obj"));
  EXPECT_EQ(data->getOutput("LoadError")->getValueAsText({}), "");
  auto value = data->getOutput("Mesh")->getValue({});
  auto* typed = dynamic_cast<const Qorn::VTypedValueBase<Qorn::data::SharedTriangleMesh>*>(value.get());
  ASSERT_TRUE(typed && typed->getValue());
  EXPECT_EQ(typed->getValue()->triangles.size(), 1u);
}

TEST_F(SceneFaultsTest, PathsHoldingANulByteAreRefused) {
  // An embedded NUL cuts the path; the save must be refused rather than written under the leading
  // part.
  const std::string path = Path("scene.tsk") + std::string(1, '\0') + "other";
  auto saver = Qorn::VSaveable::GlobalState().getSaverByExt("tsk");
  ASSERT_TRUE(saver);
  EXPECT_FALSE(saver->Save(path, {}));
  EXPECT_EQ(saver->lastError(), "the path holds a NUL byte, which no file name can hold");
  EXPECT_FALSE(std::filesystem::exists(Path("scene.tsk"))) << "nothing is written under the cut path";

  std::string bytes, error;
  EXPECT_FALSE(Qorn::io::ReadWholeFile(Path("a.obj") + std::string(1, '\0'), bytes, error));
  // In the error message the NUL byte is shown as a backslash followed by zero.
  EXPECT_EQ(error, "cannot read '" + Path("a.obj") + "\\0': the path holds a NUL byte, which no file name can hold");
}

TEST_F(SceneFaultsTest, TheNavigatorSteersTheCameraOfAReplayedScene) {
  Qorn::BuildDefaultScene();
  // A weak pointer lets the test see whether the replay dropped the old camera without keeping it
  // alive.
  const Tessel::WeakPtr<CameraObject> before(Tessel::DynamicCast<CameraObject>(io_test::Find("Camera")));
  EXPECT_EQ(Run(Qorn::io::SceneScript()), std::vector<std::string>{});
  auto navigator = Tessel::DynamicCast<Qorn::CameraNavigator>(io_test::Find("CameraNavigator"));
  auto camera = Tessel::DynamicCast<CameraObject>(io_test::Find("Camera"));
  ASSERT_TRUE(navigator && camera);
  EXPECT_FALSE(before.lock()) << "the replay made a new camera";
  // The navigator must point at the camera the replay made, not at the one that was dropped.
  EXPECT_EQ(navigator->camera(), camera);
}

TEST_F(SceneFaultsTest, ARemovedViewersContextNameIsFreeForANewViewerOfTheSameName) {
  auto viewer = Qorn::VObject::create<Qorn::Viewer>("Side");
  auto camera = Qorn::VObject::create<CameraObject>("Camera");
  // An update queued for the viewer's context keeps the context alive.
  ASSERT_TRUE(camera->getSlot(CameraObject::kFieldOfView)->ownParameter()->setValueFromText("30", viewer->valuePool()));
  // The viewer is removed while the queued update still holds its context, yet the name Side must
  // become free for reuse.
  viewer->remove();
  viewer = nullptr;
  auto again = Qorn::VObject::create<Qorn::Viewer>("Side");
  EXPECT_EQ(again->name(), "Side");
  EXPECT_EQ(again->valuePool()->name(), "Side");
  EXPECT_EQ(Qorn::ValuePool::findValuePool("Side").lock(), again->valuePool());
  // The update queued for the removed viewer's context runs only now, after a new viewer has taken
  // the name.
  Qorn::VScheduler::runPending();
}

}  // namespace
