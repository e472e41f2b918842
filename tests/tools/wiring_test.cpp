// connect_objects and disconnect_objects: choosing the output, refusals in
// argument order, verification by reading the slot back, and what a cut
// input keeps.

#include <string>

#include "tesk/objects/scheduler.h"
#include "tool_test.h"

namespace Qorn::mcp::testing {
namespace {

using WiringToolTest = ToolTest;

// Builds connect_objects arguments. 'output' is set only when given, so leaving it out makes the
// tool choose the source's output itself.
VMCPJsonValue Connect(const char* object, const char* input, const char* source,
                      const char* output = nullptr) {
  VMCPJsonValue args = Args({{"object", object}, {"input", input}, {"source", source}});
  if (output) args["output"] = output;
  return args;
}

// Each connect into g.level replaces the feed before it. The reply gives the full escaped names
// and the output actually used, and the value reaches g once scheduled work runs.
TEST_F(WiringToolTest, ConnectsAndVerifiesByReadingTheSlotBack) {
  Tessel::StrongPtr<Gauge> gauge =
      Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), std::string("rack\x1F") + "g"));
  Add<Dial>("d");
  Add<TwinDial>("twin");
  const struct {
    VMCPJsonValue args;
    const char* source;
    const char* output;
    double level;  // after the scheduled update
  } kCases[] = {
      {Connect("g", "level", "d"), "d", "value", 42},           // the only output
      {Connect("g", "level", "d", "value"), "d", "value", 42},  // already fed from there
      {Connect("g", "level", "twin", "B"), "twin", "B", 2},
      {Connect("rack%1Fg", "level", "twin", "A"), "twin", "A", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    // The reply always names the object by its full escaped name, whichever name the arguments
    // used.
    VMCPJsonValue expected = Args({{"success", true}, {"verified", true}, {"object", "rack%1Fg"},
                                   {"input", "level"}, {"source", c.source}, {"output", c.output}});
    EXPECT_EQ(Call("connect_objects", c.args).dump(), expected.dump());
    // The new value reaches the gauge only when pending work runs, so that work runs before
    // reading back.
    Qorn::VScheduler::runPending();
    // The expected text is the JSON dump of the number, so 42 is compared as the string '42'.
    EXPECT_EQ(Call("describe_object", Args({{"object", "g"}}))["outputs"].asArray().at(0)["value"]
                  .asString(""),
              VMCPJsonValue(c.level).dump());
  }
  // Only the last of the four connections remains, which shows that each connect replaced the
  // previous feed.
  EXPECT_EQ(Call("list_objects", Args({}))["connections"].dump(),
            R"([{"from":"twin","into":"rack%1Fg","slot":"level"}])");
}

// Each case is wrong in several arguments, and the reply names the first problem in the order
// destination, source, input, output. After those come the checks the connection itself makes:
// value type, then cycle.
TEST_F(WiringToolTest, ConnectRefusalsComeInArgumentOrder) {
  AddMadeBy(GaugeCreator(), "g");
  Add<Dial>("d");
  Add<TwinDial>("twin");
  Add<Bare>("bare");
  Tessel::StrongPtr<Gauge> downstream = Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), "h"));
  // Feeding h.caption from g.caption makes h depend on g, which the last case needs so that
  // feeding g from h would close a cycle.
  ASSERT_EQ(Call("connect_objects", Connect("h", "caption", "g", "caption"))["verified"].asBool(false),
            true);
  const struct {
    VMCPJsonValue args;
    const char* error;
  } kCases[] = {
      {Connect("nope", "level", "none"), "unknown destination object 'nope'"},
      {Connect("g", "", "none"), "unknown source object 'none'"},
      {Connect("g", "", "d"), "missing 'input' (the destination slot to feed)"},
      {Connect("g", "lvl", "d"), "'g' has no input slot 'lvl' - check the exact name with describe_object"},
      {Connect("g", "level", "bare"), "source 'bare' provides no outputs to connect"},
      {Connect("g", "level", "twin"), "specify 'output': 'twin' provides several outputs (A, B)"},
      {Connect("g", "level", "d", "val"),
       "could not connect g.level <= d.val: the source has no output of that name"},
      {Connect("g", "caption", "d"),
       "could not connect g.caption <= d.value: the output's value type does not match the "
       "input's value type"},
      {Connect("g", "caption", "h", "caption"),
       "could not connect g.caption <= h.caption: the connection would create a cycle (the source "
       "depends on the destination)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_THAT(Call("connect_objects", c.args), PlainFailure(c.error));
  }
  // None of the refused cases changed the wiring.
  EXPECT_EQ(Call("list_objects", Args({}))["connections"].dump(),
            R"([{"from":"g","into":"h","slot":"caption"}])");
}

// The misrouting object accepts a connection but does not end up reading from the source asked
// for. Reading the slot back turns this into a failure that still reports what was asked.
TEST_F(WiringToolTest, AcceptedConnectionThatDidNotHoldIsAFailure) {
  AddMadeBy(MisrouterCreator(), "m");
  Add<Dial>("d");
  const VMCPJsonValue without_decoy = Call("connect_objects", Connect("m", "level", "d"));
  // With no other object to read from, the reply keeps every connection field and marks verified
  // false.
  EXPECT_EQ(without_decoy.dump(),
            R"({"error":"'m.level' accepted the connection but is still not reading from 'd'.",)"
            R"("input":"level","object":"m","output":"value","source":"d","success":false,)"
            R"("verified":false})");

  // Once a second dial exists, the slot is found reading from it, and the error names that object
  // instead.
  Add<Dial>("decoy");
  const VMCPJsonValue misrouted = Call("connect_objects", Connect("m", "level", "d", "value"));
  EXPECT_THAT(misrouted, ToolFailedWith("'m.level' was accepted but now reads from 'decoy', not 'd'."));
  EXPECT_EQ(misrouted["verified"].asBool(true), false);
  EXPECT_EQ(misrouted["source"].asString(""), "d");
}

// After a disconnect, the input keeps the value its source last fed it. A second disconnect of the
// same input is a success that says there was nothing to do.
TEST_F(WiringToolTest, DisconnectCutsTheFeedAndKeepsTheValueLastFed) {
  AddMadeBy(GaugeCreator(), "g");
  // The literal is split so that the 'd' after \x1F is not read as one more hex digit of the
  // escape.
  Tessel::StrongPtr<Qorn::VObject> dial = AddMadeBy(DialCreator(), std::string("panel\x1F") + "d");
  ASSERT_EQ(Call("connect_objects", Connect("g", "level", "d"))["verified"].asBool(false), true);

  // The reply names the former source by its full escaped name and is verified by reading the slot
  // back.
  EXPECT_EQ(Call("disconnect_objects", Args({{"object", "g"}, {"input", "level"}})).dump(),
            R"({"input":"level","note":"Nothing feeds this input any more, and the slot now owns )"
            R"(its own copy of the value - which is the value the source LAST FED IT, not a )"
            R"(pre-connection value, and not empty. Disconnecting does not clear an input: if you )"
            R"(need it genuinely unset, set it explicitly or recreate the object. describe_object )"
            R"(shows what it holds.","object":"g","success":true,"verified":true,)"
            R"("was_connected_from":"panel%1Fd"})");
  // The test takes g's first parameter to be its level input.
  const VMCPJsonValue level = Call("describe_object", Args({{"object", "g"}}))["parameters"].asArray().at(0);
  EXPECT_EQ(level["connected"].asBool(true), false);
  // 42 is what the dial fed while it was connected, and it stays after the cut.
  EXPECT_EQ(level["value"].asString(""), "42");
  EXPECT_EQ(Call("list_objects", Args({}))["connections"].dump(), "[]");

  // Again: nothing feeds it now.
  EXPECT_EQ(Call("disconnect_objects", Args({{"object", "g"}, {"input", "level"}})).dump(),
            R"({"input":"level","note":"'level' was not fed by another object; nothing to )"
            R"(disconnect.","object":"g","success":true})");
}

// An action input cut from its source must not fire when that source fires later, yet triggering
// it directly still works.
TEST_F(WiringToolTest, DisconnectedActionInputNoLongerGoesOffWithItsFormerSource) {
  Tessel::StrongPtr<Gauge> gauge = Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), "g"));
  Tessel::StrongPtr<Clicker> clicker = Add<Clicker>("lasso");
  ASSERT_EQ(Call("connect_objects", Connect("g", "Reset", "lasso"))["verified"].asBool(false), true);
  ASSERT_EQ(Call("disconnect_objects", Args({{"object", "g"}, {"input", "Reset"}}))["verified"]
                .asBool(false), true);

  // Clicks the former source after the disconnect.
  Call("trigger_action", Args({{"object", "lasso"}, {"input", "Click"}}));
  Qorn::VScheduler::runPending();
  // Any later update of the gauge must not find a firing it never had.
  Call("set_parameter", Args({{"object", "g"}, {"parameter", "level"}, {"value", "5"}}));
  Qorn::VScheduler::runPending();
  EXPECT_EQ(clicker->clicks, 1);
  EXPECT_EQ(gauge->resets, 0);

  // Triggering Reset directly fires it once and does not click the lasso.
  Call("trigger_action", Args({{"object", "g"}, {"input", "Reset"}}));
  Qorn::VScheduler::runPending();
  EXPECT_EQ(clicker->clicks, 1);
  EXPECT_EQ(gauge->resets, 1);
}

// An unknown object is reported before a missing input, as the second case shows.
TEST_F(WiringToolTest, DisconnectRefusals) {
  AddMadeBy(GaugeCreator(), "g");
  const struct {
    VMCPJsonValue args;
    const char* error;
  } kCases[] = {
      {Args({{"object", "nope"}, {"input", "level"}}), "unknown object 'nope'"},
      {Args({{"object", "nope"}}), "unknown object 'nope'"},
      {Args({{"object", "g"}}), "missing 'input' (the slot to disconnect)"},
      {Args({{"object", "g"}, {"input", "reading"}}),
       "'g' has no input slot 'reading' - check the exact name with describe_object"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_THAT(Call("disconnect_objects", c.args), PlainFailure(c.error));
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
