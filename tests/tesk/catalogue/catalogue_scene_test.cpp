/*
 * Checks the default scene and the camera object. BuildDefaultScene yields a viewer with its own
 * value pool, a camera, a background, an interaction source and a navigator. The tests then fire
 * view actions within that viewer's pool, which must move only the camera values scoped to it and
 * leave the global ones alone. The last test feeds degenerate settings to the camera and requires
 * an orthonormal frame in every case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tesk/catalogue/default_scene.h"
#include "tesk/values/value_pool.h"
#include "tests/tesk/catalogue/catalogue_test_support.h"

namespace catalogue_test {
namespace {

// Returns the viewer's selection in iteration order, as pairs of category and object.
std::vector<std::pair<int, Tessel::StrongPtr<Qorn::VObject>>> Selection(const Tessel::StrongPtr<Qorn::Viewer>& viewer) {
  std::vector<std::pair<int, Tessel::StrongPtr<Qorn::VObject>>> entries;
  viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, {})
      .selection.iterate([&](int category, const Tessel::StrongPtr<Qorn::VObject>& object) {
        entries.emplace_back(category, object);
        return true;
      });
  return entries;
}

TEST_F(CatalogueTest, DefaultSceneHasOneViewerWithItsFurnitureAndNoData) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  ASSERT_TRUE(scene.viewer && scene.camera && scene.background && scene.interaction && scene.navigator);
  EXPECT_EQ(scene.viewer->name(), "MonoViewer");
  ASSERT_TRUE(scene.viewer->valuePool());
  EXPECT_EQ(scene.viewer->valuePool()->name(), "MonoViewer");
  EXPECT_EQ(Qorn::ValuePool::findValuePool("MonoViewer").lock(), scene.viewer->valuePool());
  // Five objects in all: the viewer, camera, background, interaction source and navigator, with no
  // data source among them.
  EXPECT_EQ(All(typeid(Qorn::VObject)).size(), 5u) << "no data objects";

  // The camera sets up the frame from the camera band; the background is drawn
  // and so outside it.
  const auto entries = Selection(scene.viewer);
  // Only the camera and the background are selected; the interaction source and the navigator are
  // not drawn.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].second, Tessel::StrongPtr<Qorn::VObject>(scene.camera));
  EXPECT_GE(entries[0].first, -300000);
  EXPECT_LE(entries[0].first, -100001);
  EXPECT_EQ(entries[1].second, Tessel::StrongPtr<Qorn::VObject>(scene.background));
  EXPECT_GT(entries[1].first, -100001);

  // The mouse and keyboard are the one provider of the interaction event, and
  // the navigator follows them.
  EXPECT_EQ(Qorn::VObject::findUniqueOutputObject(typeid(Qorn::VInteractionEvent)),
            scene.interaction->getOutput(Qorn::InteractionInput::kOutput));
  // The interaction output is context scoped, so events stay within the viewer that produced them.
  EXPECT_TRUE(scene.interaction->getOutput(Qorn::InteractionInput::kOutput)->isContextScoped());
  EXPECT_EQ(scene.navigator->getSlot(Qorn::CameraNavigator::kInput)->getExternalOwner(),
            Tessel::StrongPtr<Qorn::VObject>(scene.interaction));
  EXPECT_EQ(scene.navigator->camera(), scene.camera);

  for (const auto& object : {Tessel::StrongPtr<Qorn::VObject>(scene.viewer), Tessel::StrongPtr<Qorn::VObject>(scene.camera),
                             Tessel::StrongPtr<Qorn::VObject>(scene.background)}) {
    auto creator = object->creator().lock();
    ASSERT_TRUE(creator) << object->name();
    EXPECT_EQ(creator->category(), "Scene");
  }
}

// Euclidean distance between two points.
double Distance(Qorn::VVector3 a, Qorn::VVector3 b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Fires the camera's view action through context and runs the update step.
void Fire(const Tessel::StrongPtr<Qorn::CameraObject>& camera, const char* action,
          const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  // The action is read from the slot's value in the given context and emitted with that same
  // context, so any move it makes is scoped to it.
  auto parameter = camera->getSlot(action)->getParameter();
  auto value = parameter->getValue(context);
  static_cast<const Qorn::VTypedValueBase<Tessel::StrongPtr<Qorn::VAction>>&>(*value).getValue()->emitAction(
      context, parameter);
  Qorn::VScheduler::runPending();
}

// Fires the top, front and side view actions in the viewer's pool, then checks that reset view
// restores the default position and field of view.
TEST_F(CatalogueTest, ViewActionsMoveOnlyTheCameraOfTheViewerTheyAreFiredIn) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  const auto pool = scene.viewer->valuePool();
  const auto& camera = scene.camera;
  auto position = [&camera](const Tessel::StrongPtr<Qorn::ValuePool>& context) {
    return camera->readInput<Qorn::VVector3>(Qorn::CameraObject::kPosition, context);
  };
  // The starting distance from the origin target; every view action must keep it.
  const double distance = Distance(position(pool), {0, 0, 0});

  struct {
    const char* action;
    Qorn::VVector3 direction;  // from the target to the new position
    Qorn::VVector3 up;
  } kCases[] = {
      {Qorn::CameraObject::kTopView, {0, 1, 0}, {0, 0, -1}},
      {Qorn::CameraObject::kFrontView, {0, 0, 1}, {0, 1, 0}},
      {Qorn::CameraObject::kSideView, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.action);
    Fire(camera, c.action, pool);
    const Qorn::VVector3 at = position(pool);
    // The expected position is the direction scaled by the starting distance, for example (0, d,
    // 0) for the top view.
    EXPECT_NEAR(Distance(at, {c.direction.x * distance, c.direction.y * distance, c.direction.z * distance}), 0, 1e-9)
        << "the distance to the target is kept";
    EXPECT_EQ(camera->readInput<Qorn::VVector3>(Qorn::CameraObject::kUp, pool), c.up);
    // The position read with an empty context is the global one, which must stay at the default.
    EXPECT_EQ(position({}), Qorn::CameraObject::kDefaultPosition) << "the global camera did not move";
    const Qorn::VCamera view = camera->cameraFor(pool);
    // The camera looks back toward the target, so forward is the negated direction.
    EXPECT_NEAR(view.forward.x, -c.direction.x, 1e-9);
    EXPECT_NEAR(view.forward.y, -c.direction.y, 1e-9);
    EXPECT_NEAR(view.forward.z, -c.direction.z, 1e-9);
  }

  // The field of view is set to 80 in the pool first, so the reset must visibly bring it back to
  // 45.
  ASSERT_TRUE(camera->getSlot(Qorn::CameraObject::kFieldOfView)->getParameter()->setValueFromText("80", pool));
  Fire(camera, Qorn::CameraObject::kResetView, pool);
  EXPECT_EQ(position(pool), Qorn::CameraObject::kDefaultPosition);
  EXPECT_EQ(camera->readInput<double>(Qorn::CameraObject::kFieldOfView, pool), 45.0);
}

// Each case overwrites position, target and up on one shared camera, including a zero up vector
// and a target equal to the position.
TEST_F(CatalogueTest, CameraFrameStaysOrthonormalForDegenerateSettings) {
  const auto camera = Tessel::DynamicCast<Qorn::CameraObject>(Create("Scene/Camera"));
  ASSERT_TRUE(camera);
  struct {
    const char* name;
    const char* position;
    const char* target;
    const char* up;
  } kCases[] = {
      {"ordinary", "0 0 5", "0 0 0", "0 1 0"},
      {"up along the view", "0 5 0", "0 0 0", "0 1 0"},
      {"zero up", "1 2 3", "0 0 0", "0 0 0"},
      {"target at the position", "1 1 1", "1 1 1", "0 1 0"},
  };
  auto dot = [](Qorn::VVector3 a, Qorn::VVector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(camera->getSlot("Position")->getParameter()->setValueFromText(c.position, {}));
    ASSERT_TRUE(camera->getSlot("Target")->getParameter()->setValueFromText(c.target, {}));
    ASSERT_TRUE(camera->getSlot("Up")->getParameter()->setValueFromText(c.up, {}));
    const Qorn::VCamera view = camera->cameraFor({});
    // Each axis must have unit length, and the three dot products below must be zero, so the frame
    // is orthonormal.
    for (const auto& axis : {view.right, view.up, view.forward}) EXPECT_NEAR(dot(axis, axis), 1.0, 1e-9);
    EXPECT_NEAR(dot(view.right, view.up), 0.0, 1e-9);
    EXPECT_NEAR(dot(view.right, view.forward), 0.0, 1e-9);
    EXPECT_NEAR(dot(view.up, view.forward), 0.0, 1e-9);
  }
}

}  // namespace
}  // namespace catalogue_test
