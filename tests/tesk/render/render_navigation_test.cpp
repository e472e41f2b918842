// The camera navigator driven through the interaction output, as the mouse
// (or send_interaction) drives it: one event at a time, per viewer context.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tesk/catalogue/default_scene.h"
#include "tests/tesk/render/render_test_support.h"

namespace render_test {
namespace {

using Qorn::VInteractionEvent;
using Qorn::VVector3;

// Euclidean distance, using the three-argument std::hypot.
double Distance(VVector3 a, VVector3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// Publishes one fixed point, to wire into a camera input.
class PointSource : public Qorn::VObject {
 public:
  static constexpr VVector3 kPoint{0.5, 0.25, 0};
  // The output always publishes kPoint.
  PointSource() { addOutput<VVector3>("Point", kPoint, {.help = "A fixed point"}); }
};

class NavigationTest : public RenderTest {
 protected:
  // Each test gets a fresh default scene and a second viewer. The second viewer's context is there
  // to show that gestures in the first context leave it alone. A failed cast stops the test in
  // SetUp.
  void SetUp() override {
    scene_ = Qorn::BuildDefaultScene();
    second_ = MakeViewer("Second");
    interaction_ = Tessel::DynamicCast<Qorn::VValueParameter<VInteractionEvent>>(
        scene_.interaction->getOutput(Qorn::InteractionInput::kOutput));
    ASSERT_TRUE(interaction_);
  }

  // The default scene viewer's context. Every gesture sent by the helpers goes there.
  Tessel::StrongPtr<Qorn::ValuePool> mono() const { return scene_.viewer->valuePool(); }

  // Changes the event current in context as a user's action would, publishes
  // it, runs the update step and returns the event as it stands afterwards.
  VInteractionEvent Send(const Tessel::StrongPtr<Qorn::ValuePool>& context,
                         const std::function<void(VInteractionEvent&)>& change) {
    // Starts from the event now current in context, so fields the change leaves alone (button
    // state, position, wheel, grabber) carry over, as they would between real events.
    VInteractionEvent event = interaction_->getTypedValue(context);
    change(event);
    EXPECT_TRUE(interaction_->setValue(event, context));
    // Lets the navigator react before the event is read back.
    Qorn::VScheduler::runPending();
    // Read back rather than returning the local copy, because the navigator may set or clear the
    // grabber.
    return interaction_->getTypedValue(context);
  }
  VInteractionEvent Press(uint32_t button, int x, int y) {
    return Send(mono(), [&](VInteractionEvent& e) {
      e.state = button;
      e.x = x;
      e.y = y;
      // A new interactionId marks the start of a new gesture. Moves and releases keep the current
      // one.
      ++e.interactionId;
    });
  }
  VInteractionEvent MoveTo(int x, int y) {
    return Send(mono(), [&](VInteractionEvent& e) {
      e.x = x;
      e.y = y;
    });
  }
  VInteractionEvent Release() {
    // Only the button state is cleared; the position stays where the last move left it.
    return Send(mono(), [&](VInteractionEvent& e) { e.state = 0; });
  }

  VVector3 Camera(const char* input, const Tessel::StrongPtr<Qorn::ValuePool>& context) const {
    return scene_.camera->readInput<VVector3>(input, context);
  }

  Qorn::DefaultScene scene_;
  Tessel::StrongPtr<Qorn::Viewer> second_;
  Tessel::StrongPtr<Qorn::VValueParameter<VInteractionEvent>> interaction_;
};

TEST_F(NavigationTest, ALeftDragOrbitsThatViewersCameraOnlyAndHoldsTheGrabberMeanwhile) {
  const VVector3 start = Camera(Qorn::CameraObject::kPosition, mono());
  const VVector3 target = Camera(Qorn::CameraObject::kTarget, mono());

  const VInteractionEvent pressed = Press(VInteractionEvent::kLeft, 100, 100);
  EXPECT_TRUE(pressed.grabber) << "the navigator grabs the gesture it starts";
  EXPECT_EQ(Camera(Qorn::CameraObject::kPosition, mono()), start) << "a press alone does not move the camera";

  const VInteractionEvent moved = MoveTo(140, 120);
  EXPECT_EQ(moved.grabber, pressed.grabber) << "the grabber stays for the whole drag";
  const VVector3 orbited = Camera(Qorn::CameraObject::kPosition, mono());
  EXPECT_GT(Distance(orbited, start), 0.1);
  EXPECT_NEAR(Distance(orbited, target), Distance(start, target), 1e-9) << "an orbit keeps the distance";
  EXPECT_EQ(Camera(Qorn::CameraObject::kPosition, second_->valuePool()), start) << "the other viewer did not move";
  // An empty context reads the camera's global values.
  EXPECT_EQ(Camera(Qorn::CameraObject::kPosition, {}), start) << "nor did the global camera";

  const VInteractionEvent released = Release();
  EXPECT_FALSE(released.grabber) << "the grabber goes with the release";
  EXPECT_EQ(Camera(Qorn::CameraObject::kPosition, mono()), orbited);
  // State is 0 after the release, so this is a move with no button held.
  MoveTo(10, 10);
  EXPECT_EQ(Camera(Qorn::CameraObject::kPosition, mono()), orbited) << "moving without a button does nothing";
}

// A camera input that is wired shows what feeds it: a pan moves the camera's
// own position but leaves the wired target as its source publishes it.
TEST_F(NavigationTest, ANavigatorLeavesAWiredCameraInputAlone) {
  auto source = Qorn::VObject::create<PointSource>("Anchor");
  ASSERT_EQ(scene_.camera->attach(Qorn::CameraObject::kTarget, source, "Point"), Qorn::VSlotContainer::kAttachAccepted);
  Qorn::VScheduler::runPending();
  ASSERT_EQ(Camera(Qorn::CameraObject::kTarget, mono()), PointSource::kPoint);
  const VVector3 start = Camera(Qorn::CameraObject::kPosition, mono());
  // What the input holds of its own under the wire: the camera goes by it
  // (written or not) once the wire is cut, so the pan must not write it.
  const auto own_target = [&] {
    return scene_.camera->getSlot(Qorn::CameraObject::kTarget)->ownParameter()->getValueAsText(mono(), "", false);
  };
  const std::string own_before = own_target();

  Press(VInteractionEvent::kRight, 100, 100);
  MoveTo(160, 100);
  Release();
  EXPECT_GT(Distance(Camera(Qorn::CameraObject::kPosition, mono()), start), 0.01) << "the pan did nothing";
  EXPECT_EQ(Camera(Qorn::CameraObject::kTarget, mono()), PointSource::kPoint);
  // isFed still true means the target stays wired to the source.
  EXPECT_TRUE(scene_.camera->getSlot(Qorn::CameraObject::kTarget)->isFed()) << "the wire was cut";
  EXPECT_EQ(own_target(), own_before) << "the pan wrote the wired input's own value";
}

TEST_F(NavigationTest, ARightDragPansCameraAndTargetTogether) {
  const VVector3 start = Camera(Qorn::CameraObject::kPosition, mono());
  const VVector3 target = Camera(Qorn::CameraObject::kTarget, mono());
  Press(VInteractionEvent::kRight, 100, 100);
  MoveTo(160, 100);
  Release();
  const VVector3 position = Camera(Qorn::CameraObject::kPosition, mono());
  const VVector3 newTarget = Camera(Qorn::CameraObject::kTarget, mono());
  EXPECT_GT(Distance(newTarget, target), 0.01);
  // A pan moves position and target by the same offset, so their difference is unchanged on every
  // axis.
  EXPECT_NEAR(position.x - newTarget.x, start.x - target.x, 1e-9);
  EXPECT_NEAR(position.y - newTarget.y, start.y - target.y, 1e-9);
  EXPECT_NEAR(position.z - newTarget.z, start.z - target.z, 1e-9);
}

TEST_F(NavigationTest, WheelStepsZoomTowardsTheTarget) {
  const VVector3 target = Camera(Qorn::CameraObject::kTarget, mono());
  const double start = Distance(Camera(Qorn::CameraObject::kPosition, mono()), target);
  struct Step {
    const char* name;
    std::function<void(VInteractionEvent&)> change;
    // Expected distances: one step in gives 0.9, and sending the same event again counts as
    // another step, 0.81. A move changes nothing. Two absolute steps multiply by 0.81, giving
    // 0.6561. One step out divides by 0.9, giving 0.729.
    double distanceShare;  // of the starting distance, after this step (ZoomSpeed 0.1)
  } kSteps[] = {
      {"one step in", [](VInteractionEvent& e) { e.wheelRelative = 1; }, 0.9},
      {"the same wheel event again", [](VInteractionEvent&) {}, 0.81},
      {"a move keeps the old relative value but is no wheel turn", [](VInteractionEvent& e) { e.x += 5; }, 0.81},
      {"absolute position two steps on", [](VInteractionEvent& e) { e.wheel += 2; }, 0.81 * 0.81},
      {"one step out", [](VInteractionEvent& e) { e.wheelRelative = -1; }, 0.81 * 0.9},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    const VInteractionEvent event = Send(mono(), step.change);
    // Wheel steps never leave a grabber behind.
    EXPECT_FALSE(event.grabber);
    EXPECT_NEAR(Distance(Camera(Qorn::CameraObject::kPosition, mono()), target) / start, step.distanceShare, 1e-9);
  }
  // None of the wheel steps reached the second viewer's context.
  EXPECT_NEAR(Distance(Camera(Qorn::CameraObject::kPosition, second_->valuePool()), target), start, 1e-9);
}

TEST_F(NavigationTest, AGestureGrabbedBySomeoneElseIsLeftAlone) {
  const VVector3 start = Camera(Qorn::CameraObject::kPosition, mono());
  // A grabber the navigator did not create.
  const auto other = Tessel::MakeStrong<VInteractionEvent::InteractionGrabber>();
  // The press arrives already grabbed, so the navigator must neither replace the grabber nor move
  // the camera during the drag.
  const VInteractionEvent pressed = Send(mono(), [&](VInteractionEvent& e) {
    e.state = VInteractionEvent::kLeft;
    e.grabber = other;
    ++e.interactionId;
  });
  EXPECT_EQ(pressed.grabber, other);
  const VInteractionEvent moved = MoveTo(200, 40);
  EXPECT_EQ(moved.grabber, other);
  EXPECT_EQ(Camera(Qorn::CameraObject::kPosition, mono()), start);
}

}  // namespace
}  // namespace render_test
