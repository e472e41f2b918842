/*
 * Drives the send_interaction tool through CallTool and checks both its JSON reply and the
 * VInteractionEvent stored in an InteractionInput's output parameter. The fixture adds a Viewer,
 * whose value pool serves as the context, and one InteractionInput, whose parameter is read back
 * for any context. The tests check that bad arguments are refused without a write, and that
 * exactly one provider must exist. They check how each member is written and echoed, that moves
 * publish only on change while other kinds always publish, and that writes go to the given
 * context. They also check the grabbed flag while a camera navigator holds a drag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/objects/scheduler.h"
#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

using Qorn::VInteractionEvent;

// Each reply's note is compared to these pieces joined in the order start, kind note, the optional
// no-grabber note, end, so every character must match the tool's text.
constexpr const char* kNoteStart =
    "This writes the same interaction parameter a viewer's mouse writes, as another VInput representation of it - "
    "no object was created and nothing was rewired, so the mouse keeps working alongside this. ";
// Expected for every 'move', whether or not the move published.
constexpr const char* kMoveNote =
    "A 'move' is published only when the event actually differs from the one already in this context, so an "
    "unchanged repeat reports \"published\": false and is not an error. ";
constexpr const char* kUnconditionalNote =
    "This event was published unconditionally, so a repeat of an identical click or key counts again. ";
// Dropped from the note once a grabber is present, as the drag test shows.
constexpr const char* kNoGrabberNote =
    "No InteractionGrabber was present in this context, so exclusive-access arbitration cannot work for this event "
    "- pass the 'context' of a viewer that has actually been interacted with. ";
constexpr const char* kNoteEnd =
    "One call is one event: a drag is a sequence of calls, and the scene updates on its next render like any other "
    "parameter change.";
// Expected when zero or two InteractionInput objects exist. The check comes after the event name
// but before every other argument.
constexpr const char* kNoUniqueParameter =
    "no unique interaction parameter in this process - either nothing provides a VInteractionEvent, or more than one "
    "object does, in which case every interaction consumer is equally unable to attach";

class SendInteractionTest : public ViewerToolTest {
 protected:
  void SetUp() override {
    // The viewer's value pool is the context most tests write through. An empty Context stands for
    // the global one, which the reply names "(global)".
    viewer_ = Add<Qorn::Viewer>("View");
    context_ = viewer_->valuePool();
    input_ = Add<Qorn::InteractionInput>("MouseKeyboard");
    // The ASSERT ends SetUp, and so the test, if the output is not a typed interaction parameter.
    parameter_ = Tessel::DynamicCast<Qorn::VValueParameter<VInteractionEvent>>(
        input_->getOutput(Qorn::InteractionInput::kOutput));
    ASSERT_TRUE(parameter_);
  }

  // The event stored for context, and the stored value itself (a new value
  // object appears with every write).
  VInteractionEvent Stored(const Context& context) const { return parameter_->getTypedValue(context); }
  // Used only to compare pointers: each write makes a new value object, so a changed pointer means
  // a write happened.
  const Qorn::VValueBase* StoredValue(const Context& context) const {
    return parameter_->getLocalValue(context, "", true).get();
  }

  // Only the reply is kept; the rest of CallTool's result is dropped.
  VMCPJsonValue Send(const VMCPJsonValue& args, const Context& context) {
    return CallTool("send_interaction", args, context).reply;
  }

  Tessel::StrongPtr<Qorn::Viewer> viewer_;
  Context context_;
  Tessel::StrongPtr<Qorn::InteractionInput> input_;
  Tessel::StrongPtr<Qorn::VValueParameter<VInteractionEvent>> parameter_;
};

TEST_F(SendInteractionTest, RefusesBadArgumentsWithoutWriting) {
  const struct {
    const char* args;
    const char* error;
  } kCases[] = {
      {R"({})", "'event' is required: move, press, release, wheel or key"},
      {R"({"event": ""})", "'event' is required: move, press, release, wheel or key"},
      {R"({"event": 3})", "'event' is required: move, press, release, wheel or key"},
      {R"({"event": "moves"})", "unknown event 'moves' (move, press, release, wheel, key)"},
      {R"({"event": "Mov"})", "unknown event 'Mov' (move, press, release, wheel, key)"},
      {R"({"event": "click"})", "unknown event 'click' (move, press, release, wheel, key)"},
      {R"({"event": "move", "x": 4})", "'x' and 'y' must both be numbers, in pixels"},
      {R"({"event": "move", "x": "4", "y": 5})", "'x' and 'y' must both be numbers, in pixels"},
      {R"({"event": "move", "y": null})", "'x' and 'y' must both be numbers, in pixels"},
      {R"({"event": "move", "posy": 0.5})", "'posx' and 'posy' must both be numbers in [0,1]"},
      {R"({"event": "press", "buttons": "left"})", "'buttons' must be an array of names"},
      {R"({"event": "press", "buttons": ["left", 1]})", "'buttons' must contain strings only"},
      {R"({"event": "press", "buttons": ["lefty"]})",
       "'buttons' unknown name 'lefty' (left, middle, right, shift, ctrl, alt, mod4)"},
      {R"({"event": "press", "modifiers": ["Hyper"]})",
       "'modifiers' unknown name 'Hyper' (left, middle, right, shift, ctrl, alt, mod4)"},
      {R"({"event": "press", "modifiers": {"shift": true}})", "'modifiers' must be an array of names"},
      {R"({"event": "wheel", "wheel": "1"})", "'wheel' must be a number"},
      {R"({"event": "wheel", "wheel_relative": true})", "'wheel_relative' must be a number"},
      {R"({"event": "key", "text": 65})", "'text' must be a string"},
      {R"({"event": "key", "released_text": ["a"]})", "'released_text' must be a string"},
      {R"({"event": "press", "interaction_id": "7"})", "'interaction_id' must be a number"},
      // Several faults: the first in checking order is reported.
      {R"({"event": "press", "x": 1, "buttons": "left", "wheel": "up"})",
       "'x' and 'y' must both be numbers, in pixels"},
      {R"({"event": "press", "buttons": ["left"], "modifiers": ["meta"], "text": 1})",
       "'modifiers' unknown name 'meta' (left, middle, right, shift, ctrl, alt, mod4)"},
  };
  // Taken once before all cases; since no case may write, the same pointer must still be stored
  // after each one.
  const Qorn::VValueBase* before = StoredValue(context_);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    std::string error;
    // The parse error is ignored because every case text is valid JSON.
    const VMCPJsonValue reply = Send(VMCPJsonValue::parse(c.args, &error), context_);
    // Comparing whole dumps also checks that a failure reply holds no keys besides success and
    // error.
    EXPECT_EQ(reply.dump(), VMCPJsonValue(Args({{"success", false}, {"error", c.error}})).dump());
    EXPECT_EQ(StoredValue(context_), before) << "nothing may be written";
  }
}

TEST_F(SendInteractionTest, NeedsExactlyOneProviderBeforeLookingAtOtherArguments) {
  // Each call would fail on x without y or on string buttons, yet the provider error is reported,
  // while an unknown event name still beats it.
  const auto check = [&](const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Send(Args({{"event", "press"}, {"x", 1}, {"buttons", "left"}}), context_)["error"].asString(""),
              kNoUniqueParameter);
    EXPECT_EQ(Send(Args({{"event", "drag"}}), context_)["error"].asString(""),
              "unknown event 'drag' (move, press, release, wheel, key)")
        << "the event is checked first";
  };
  // A second provider makes the parameter ambiguous; removing both afterwards leaves none.
  auto second = Add<Qorn::InteractionInput>("SecondMouse");
  check("two providers");
  second->remove();
  input_->remove();
  check("no provider");
}

TEST_F(SendInteractionTest, PressWritesEveryGivenMemberAndReportsTheEvent) {
  // The event name and the button and modifier names are matched ignoring case. 'left' is given
  // again among the modifiers and sets the same bit once.
  const VMCPJsonValue reply =
      Send(Args({{"event", "Press"},
                 {"x", 120.9},
                 {"y", -3.7},
                 {"posx", 0.25},
                 {"posy", 1.5},
                 {"buttons", Strings({"LEFT", "Right"})},
                 {"modifiers", Strings({"shift", "mod4", "left"})},
                 {"wheel", 2.5},
                 {"wheel_relative", -1},
                 {"text", "a"},
                 {"released_text", "b"}}),
           context_);
  // The reply echoes the event as given and reports the state in lower case. x 120.9 and y -3.7
  // become 120 and -3, truncated toward zero. posy 1.5 is kept although it lies outside [0,1]. A
  // press without interaction_id gets 1. Wheel and text are stored but not echoed.
  EXPECT_EQ(reply.dump(),
            VMCPJsonValue(Args({{"success", true},
                                {"event", "Press"},
                                {"published", true},
                                {"x", 120},
                                {"y", -3},
                                {"posx", 0.25},
                                {"posy", 1.5},
                                {"state", Strings({"left", "right", "shift", "mod4"})},
                                {"interaction_id", 1},
                                {"context", context_->name()},
                                {"grabbed", false},
                                {"note", std::string(kNoteStart) + kUnconditionalNote + kNoGrabberNote + kNoteEnd}}))
                .dump());
  const VInteractionEvent stored = Stored(context_);
  EXPECT_EQ(stored.x, 120);
  EXPECT_EQ(stored.y, -3);
  EXPECT_EQ(stored.posx, 0.25);
  EXPECT_EQ(stored.posy, 1.5);
  EXPECT_EQ(stored.state, VInteractionEvent::kLeft | VInteractionEvent::kRight | VInteractionEvent::kShift |
                              VInteractionEvent::kMod4);
  EXPECT_EQ(stored.wheel, 2.5);
  EXPECT_EQ(stored.wheelRelative, -1);
  EXPECT_EQ(stored.interactionId, 1u);
  EXPECT_EQ(stored.text, "a");
  EXPECT_EQ(stored.releasedText, "b");
  // Writing into the viewer's context leaves the global event at its default.
  EXPECT_EQ(Stored({}), VInteractionEvent()) << "the global event is left alone";
}

TEST_F(SendInteractionTest, MovesPublishOnlyChangesWhileOtherKindsAlwaysPublish) {
  const struct {
    const char* args;
    bool published;
    const char* kind_note;
    uint64_t id;
    uint32_t state;
    int x;
  } kSteps[] = {
      {R"({"event": "move", "x": 10, "y": 20})", true, kMoveNote, 0, 0, 10},
      {R"({"event": "MOVE", "x": 10, "y": 20})", false, kMoveNote, 0, 0, 10},
      {R"({"event": "move"})", false, kMoveNote, 0, 0, 10},
      {R"({"event": "press", "buttons": ["left"]})", true, kUnconditionalNote, 1, VInteractionEvent::kLeft, 10},
      {R"({"event": "press", "buttons": ["left"]})", true, kUnconditionalNote, 2, VInteractionEvent::kLeft, 10},
      {R"({"event": "move", "x": 11, "y": 20, "buttons": ["left"]})", true, kMoveNote, 2, VInteractionEvent::kLeft, 11},
      {R"({"event": "release"})", true, kUnconditionalNote, 2, 0, 11},
      {R"({"event": "release"})", true, kUnconditionalNote, 2, 0, 11},
      {R"({"event": "key", "text": "q", "interaction_id": 40})", true, kUnconditionalNote, 40, 0, 11},
      {R"({"event": "wheel", "wheel_relative": 1})", true, kUnconditionalNote, 40, 0, 11},
      {R"({"event": "press", "interaction_id": 9223372036854775808})", true, kUnconditionalNote, uint64_t{1} << 63, 0, 11},
      {R"({"event": "press", "interaction_id": 1e30})", true, kUnconditionalNote, ~uint64_t{0}, 0, 11},
      {R"({"event": "press", "interaction_id": -5})", true, kUnconditionalNote, 0, 0, 11},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.args);
    std::string error;
    const Qorn::VValueBase* before = StoredValue(context_);
    const VMCPJsonValue reply = Send(VMCPJsonValue::parse(step.args, &error), context_);
    EXPECT_EQ(reply["published"].dump(), step.published ? "true" : "false");
    // Ties the reported 'published' to an actual write, in both directions.
    EXPECT_EQ(StoredValue(context_) != before, step.published) << "a write happens exactly when published";
    const VInteractionEvent stored = Stored(context_);
    EXPECT_EQ(stored.interactionId, step.id);
    EXPECT_EQ(stored.state, step.state);
    EXPECT_EQ(stored.x, step.x);
    // No grabber exists in this fixture, so every note carries the no-grabber piece.
    EXPECT_EQ(reply["note"].asString(""), std::string(kNoteStart) + step.kind_note + kNoGrabberNote + kNoteEnd);
  }
}

TEST_F(SendInteractionTest, WritesThroughTheContextItIsGiven) {
  // The viewer's context now holds its own event, separate from the global one.
  Send(Args({{"event", "key"}, {"text", "v"}}), context_);  // the viewer's context now holds its own event
  const VMCPJsonValue global = Send(Args({{"event", "key"}, {"text", "g"}}), {});
  EXPECT_EQ(global["context"].asString(""), "(global)");
  EXPECT_EQ(Stored({}).text, "g");
  EXPECT_EQ(Stored(context_).text, "v") << "the viewer's event is its own";

  // A 'context' argument naming the viewer's pool takes over from the empty context the call was
  // made in. The global event keeps "g".
  const VMCPJsonValue named = Send(Args({{"event", "key"}, {"text", "n"}, {"context", context_->name()}}), {});
  EXPECT_EQ(named["context"].asString(""), context_->name());
  EXPECT_EQ(Stored(context_).text, "n");
  EXPECT_EQ(Stored({}).text, "g");
}

TEST_F(SendInteractionTest, ReportsTheGrabberOfADragInProgress) {
  auto camera = Add<Qorn::CameraObject>("Camera");
  auto navigator = Add<Qorn::CameraNavigator>("Navigator");
  // attach returns 0 here, and the navigator then listens to the same parameter the tool writes.
  ASSERT_EQ(navigator->attach(Qorn::CameraNavigator::kInput, input_, Qorn::InteractionInput::kOutput), 0);
  navigator->setCamera(camera);

  Send(Args({{"event", "press"}, {"x", 100}, {"y", 100}, {"buttons", Strings({"left"})}}), context_);
  // Runs the pending scheduled work so the press is handled before the move is sent. The move's
  // reply then reports grabbed true, and its note drops the no-grabber piece.
  Qorn::VScheduler::runPending();
  const VMCPJsonValue drag =
      Send(Args({{"event", "move"}, {"x", 130}, {"y", 100}, {"buttons", Strings({"left"})}}), context_);
  EXPECT_EQ(drag["grabbed"].dump(), "true") << drag.dump();
  EXPECT_EQ(drag["note"].asString(""), std::string(kNoteStart) + kMoveNote + kNoteEnd);
  Qorn::VScheduler::runPending();
  Send(Args({{"event", "release"}}), context_);
  // After the release is processed, a fresh move reports grabbed false.
  Qorn::VScheduler::runPending();
  const VMCPJsonValue after = Send(Args({{"event", "move"}, {"x", 1}, {"y", 1}}), context_);
  EXPECT_EQ(after["grabbed"].dump(), "false") << "the navigator lets go with the release";
}

}  // namespace
}  // namespace viewer_test
