// set_parameter and trigger_action: what gets stored, the advice texts,
// per-viewer writes, refusals, and actions run by the next scene update.

#include <string>

#include "tesk/objects/scheduler.h"
#include "tool_test.h"

namespace Qorn::mcp::testing {
namespace {

using ParameterWritesTest = ToolTest;

// This is the tail of the warning for a context-scoped write that named no context. Callers put
// "WARNING: '" and the parameter name in front of it, as the context-scoped test does.
const char kWarningTail[] =
    "' is CONTEXT-SCOPED (each viewer keeps its own copy) and this call named no 'context', so the "
    "value went to the GLOBAL master. A viewer that holds its own copy - any viewer that has "
    "already rendered this object - does NOT read it, so this apparent success may change nothing "
    "on screen. The read-back above went to the same global master, so it cannot tell you either. "
    "Re-issue with 'context' set to the viewer you mean (list_contexts names them), then confirm "
    "with describe_object using that same 'context'. Naming a context is never the wrong choice - "
    "on a global value the write lands there anyway - so pass one on every call where you know it.";

// Added when the value read back after a write differs from the text the caller sent.
std::string ReadBackNote(const std::string& readback, const std::string& requested) {
  return "The stored value reads back as '" + readback + "' rather than '" + requested +
         "' (it may be clamped, snapped to an enum entry, or reformatted). This is the value now "
         "in effect.";
}

// Added when a context-scoped write reached one viewer's copy. The context passed in is the name
// of the pool that received it.
std::string ScopedNote(const std::string& parameter, const std::string& context) {
  return "'" + parameter +
         "' is CONTEXT-SCOPED: each viewer keeps its own copy of this value. This write reached the "
         "'" + context +
         "' context only - any other viewer holding its own copy is unchanged. Verify with "
         "describe_object using that same 'context', and repeat the write per viewer you mean to "
         "change.";
}

// The object is addressed by its short name g, but every reply names it by its encoded full handle
// rack%1Fg. In these cases the read-back note appears exactly when the stored text differs from
// the request. For example, 1e9 is clamped to level's max of 100, and LINEAR snaps to the entry
// linear.
TEST_F(ParameterWritesTest, ReportsTheValueReadBackAndWhatChangedIt) {
  AddMadeBy(GaugeCreator(), std::string("rack\x1F") + "g");
  const struct {
    const char* parameter;
    const char* value;
    const char* readback;
    bool note;  // the read-back note
  } kCases[] = {
      {"level", "1e9", "100", true},     // clamped to "max"
      {"level", "-3", "0", true},        // clamped to "min"
      {"level", "12.5", "12.5", false},  // stored as asked
      {"level", " 7 ", "7", true},       // reformatted
      {"style", "LINEAR", "linear", true},  // snapped to an entry
      {"caption", "two\nlines", "two\nlines", false},
      {"caption", "", "", false},        // an empty read-back gives no note
      {"zOvod::Net::status", "hidden", "hidden", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.parameter) + " = " + c.value);
    VMCPJsonValue expected = Args({{"success", true}, {"object", "rack%1Fg"},
                                   {"parameter", c.parameter}, {"requested", c.value},
                                   {"value", c.readback}});
    // Only cases whose read-back differs get the note, so equal values must not produce one.
    if (c.note) expected["note"] = ReadBackNote(c.readback, c.value);
    const VMCPJsonValue reply = Call(
        "set_parameter", Args({{"object", "g"}, {"parameter", c.parameter}, {"value", c.value}}));
    EXPECT_EQ(reply.dump(), expected.dump());
  }
}

// Opacity is context-scoped with a range of 0 to 1. A write naming the viewer's pool, or made from
// a caller that is the viewer with no context given, gets the scoped note. An empty context from a
// global caller gets the warning instead. Writing 7 is clamped to 1, so the read-back note comes
// first and the scope text follows after a single space.
TEST_F(ParameterWritesTest, ContextScopedWritesSayWhichCopyTheyReached) {
  const Context viewer = AddViewer("Main view");
  AddMadeBy(GaugeCreator(), "g");
  const std::string pool = viewer->name();
  const struct {
    VMCPJsonValue args;
    Context caller;
    std::string value;
    std::string note;
  } kCases[] = {
      {Args({{"value", "0.5"}, {"context", pool}}), Context(), "0.5", ScopedNote("opacity", pool)},
      {Args({{"value", "0.5"}}), viewer, "0.5", ScopedNote("opacity", pool)},  // the caller's pool
      {Args({{"value", "0.5"}, {"context", ""}}), Context(), "0.5",
       "WARNING: 'opacity" + std::string(kWarningTail)},
      {Args({{"value", "7"}, {"context", pool}}), Context(), "1",
       ReadBackNote("1", "7") + " " + ScopedNote("opacity", pool)},
      {Args({{"value", "7"}}), Context(), "1",
       ReadBackNote("1", "7") + " WARNING: 'opacity" + std::string(kWarningTail)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump() + " from " + (c.caller ? c.caller->name() : "global"));
    VMCPJsonValue args = c.args;
    args["object"] = "g";
    args["parameter"] = "opacity";
    // The third argument is the calling context; a default Context means a global caller with no
    // viewer of its own.
    const VMCPJsonValue reply = Call("set_parameter", args, c.caller);
    EXPECT_EQ(reply["success"].asBool(false), true);
    EXPECT_EQ(reply["context_scoped"].asBool(false), true);
    EXPECT_EQ(reply["value"].asString(""), c.value);
    EXPECT_EQ(reply["note"].asString(""), c.note);
  }
  // A value kept once for all viewers has no scope note, whatever context is named.
  const VMCPJsonValue plain = Call(
      "set_parameter", Args({{"object", "g"}, {"parameter", "level"}, {"value", "3"}, {"context", pool}}));
  EXPECT_FALSE(plain.has("context_scoped"));
  EXPECT_FALSE(plain.has("note"));
}

TEST_F(ParameterWritesTest, RefusedWritesSayWhatToCallInstead) {
  // The gauge pointer is kept so the object's state can be checked after all the refused writes.
  Tessel::StrongPtr<Gauge> gauge = Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), "g"));
  Add<Dial>(std::string("panel\x1F") + "dial");
  const struct {
    const char* object;
    const char* parameter;
    const char* value;
    const char* error;
  } kCases[] = {
      {"nothing", "level", "1", "unknown object 'nothing'"},
      {"g", "levle", "1",
       "could not set 'levle' on 'g': no such parameter - check the exact name with describe_object"},
      {"g", "Reset", "true",
       "'Reset' on 'g' is an ACTION (a button-like trigger), not a value: call trigger_action "
       "instead."},
      {"g", "level", "dial",
       "'level' on 'g' is a connection input, not a text value: to feed it the output of 'dial', "
       "call connect_objects with object='g', input='level', source='dial'."},
      {"g", "level", "panel%1Fdial",
       "'level' on 'g' is a connection input, not a text value: to feed it the output of "
       "'panel%1Fdial', call connect_objects with object='g', input='level', "
       "source='panel%1Fdial'."},
      {"g", "level", "lots",
       "could not set 'level' on 'g': incompatible value, or this is a connection input that must "
       "be wired with connect_objects."},
      {"g", "reading", "3",  // an output, not an input
       "could not set 'reading' on 'g': no such parameter - check the exact name with "
       "describe_object"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.parameter) + " = " + c.value);
    EXPECT_THAT(Call("set_parameter",
                     Args({{"object", c.object}, {"parameter", c.parameter}, {"value", c.value}})),
                PlainFailure(c.error));
  }
  // The refused action write fired nothing, and the refused number left the old value.
  Qorn::VScheduler::runPending();
  EXPECT_EQ(gauge->resets, 0);
  // Level still holds its starting value of 1 from the object's description, so the refused "lots"
  // stored nothing.
  EXPECT_EQ(gauge->readInput<double>("level", {}), 1.0);
}

// The action is fired three ways: by short name from a global caller, by encoded handle from the
// viewer, and by short name with an explicit context. The reply is identical each time and names
// the full handle.
TEST_F(ParameterWritesTest, TriggerActionRunsTheHandlerOnTheNextUpdate) {
  const Context viewer = AddViewer("Main view");
  Tessel::StrongPtr<Gauge> gauge =
      Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), std::string("rack\x1F") + "g"));
  const struct {
    VMCPJsonValue args;
    Context caller;
  } kCases[] = {
      {Args({{"object", "g"}, {"input", "Reset"}}), Context()},
      {Args({{"object", "rack%1Fg"}, {"input", "Reset"}}), viewer},
      {Args({{"object", "g"}, {"input", "Reset"}, {"context", viewer->name()}}), Context()},
  };
  int expected_resets = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(Call("trigger_action", c.args, c.caller).dump(),
              R"({"input":"Reset","note":"Action fired; the object is scheduled to run it. The )"
              R"(effect appears when the scene next updates.","object":"rack%1Fg","success":true,)"
              R"("triggered":true})");
    // The handler must not run during the call itself. Only runPending makes it run, adding
    // exactly one reset per trigger.
    EXPECT_EQ(gauge->resets, expected_resets) << "ran before the update";
    Qorn::VScheduler::runPending();
    EXPECT_EQ(gauge->resets, ++expected_resets);
  }
}

// An action input holding no action yet.
class Unarmed : public Qorn::VObject {
 public:
  // The Go input starts with an empty StrongPtr, so there is no action object yet when
  // trigger_action is called.
  Unarmed() { addInput<Tessel::StrongPtr<Qorn::VAction>>("Go", Tessel::StrongPtr<Qorn::VAction>()); }
  // Counts each time any action on this object runs, whatever its name or pool.
  void actionFired(const std::string&, const Tessel::StrongPtr<Qorn::ValuePool>&) override { ++runs; }
  std::atomic<int> runs{0};
};

TEST_F(ParameterWritesTest, TriggerActionArmsAnInputThatHoldsNoAction) {
  const Context viewer = AddViewer("Main view");
  Tessel::StrongPtr<Unarmed> unarmed = Add<Unarmed>("unarmed");
  // Firing an input that holds no action still succeeds, and the handler runs once on the next
  // update.
  EXPECT_EQ(Call("trigger_action", Args({{"object", "unarmed"}, {"input", "Go"}}), viewer)
                ["success"].asBool(false), true);
  Qorn::VScheduler::runPending();
  EXPECT_EQ(unarmed->runs, 1);
}

TEST_F(ParameterWritesTest, TriggerActionOnAWiredInputSharesTheSourcesAction) {
  Tessel::StrongPtr<Gauge> gauge = Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), "g"));
  Tessel::StrongPtr<Clicker> clicker = Add<Clicker>("lasso");
  // The connection must report itself verified, or the sharing checked below would not be set up.
  ASSERT_EQ(Call("connect_objects", Args({{"object", "g"}, {"input", "Reset"}, {"source", "lasso"}}))
                ["verified"].asBool(false), true);
  // Lets the update scheduled by the connection run before the action is fired.
  Qorn::VScheduler::runPending();

  const VMCPJsonValue reply = Call("trigger_action", Args({{"object", "g"}, {"input", "Reset"}}));
  EXPECT_EQ(reply["success"].asBool(false), true);
  // A wired action input reports its source under shared_with and adds the NOTE text. After the
  // update, both the gauge's reset and the source's click have run once.
  EXPECT_EQ(reply["shared_with"].asString(""), "lasso");
  EXPECT_EQ(reply["note"].asString(""),
            "Action fired; the object is scheduled to run it. The effect appears when the scene "
            "next updates. NOTE: 'Reset' is wired from 'lasso', which means the two share ONE "
            "action - firing it runs that object's handler as well, exactly as a real click on it "
            "would. Disconnect the input first if you need to drive this object alone.");
  Qorn::VScheduler::runPending();
  EXPECT_EQ(gauge->resets, 1);
  EXPECT_EQ(clicker->clicks, 1);
}

// An unknown object, a misspelled input and a missing input all fail, with a missing input named
// as ''. A real input that is not an action, such as level, gets its own refusal.
TEST_F(ParameterWritesTest, TriggerActionRefusesWhatIsNoButton) {
  AddMadeBy(GaugeCreator(), "g");
  const struct {
    VMCPJsonValue args;
    const char* error;
  } kCases[] = {
      {Args({{"object", "gg"}, {"input", "Reset"}}), "unknown object 'gg'"},
      {Args({{"object", "g"}, {"input", "Rest"}}),
       "'g' has no input 'Rest' - check the exact name with describe_object"},
      {Args({{"object", "g"}}), "'g' has no input '' - check the exact name with describe_object"},
      {Args({{"object", "g"}, {"input", "level"}}), "'level' on 'g' is not an action (button) input."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_THAT(Call("trigger_action", c.args), PlainFailure(c.error));
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
