// describe_object: every member of the reply, wiring and display names.

#include <string>

#include "tesk/objects/scheduler.h"
#include "tool_test.h"

namespace Qorn::mcp::testing {
namespace {

using ObjectDescriptionTest = ToolTest;

TEST_F(ObjectDescriptionTest, DescribesCreatorInputsAndOutputs) {
  AddMadeBy(GaugeCreator(), "g");
  // The whole reply is compared as one string, so any added, dropped or renamed key breaks this
  // test. Keys come out in alphabetical order. The count of 8 matches the eight entries under
  // parameters. Optional fields such as display_name, help, min, max, context_scoped, passthrough
  // and action appear only on the entries that carry them. Caption is listed both as an output and
  // as a parameter.
  EXPECT_EQ(
      Call("describe_object", Args({{"object", "g"}})).dump(),
      R"({"category":"Instruments","count":8,"does":"Shows a level as a filled bar.","object":"g",)"
      R"("outputs":[)"
      R"({"display_name":"Reading","help":"The level as read","name":"reading","type":"double","value":"0"},)"
      R"({"name":"caption","passthrough":true,"type":"std::string","value":""}],)"
      R"("parameters":[)"
      R"({"connected":false,"display_name":"Fill level","help":"How full the gauge is","max":100,)"
      R"("min":0,"name":"level","type":"double","value":"1"},)"
      R"({"connected":false,"name":"caption","type":"std::string","value":""},)"
      R"j({"connected":false,"help":"(one of: round, linear)","name":"style","type":"Qorn::VEnum","value":"round"},)j"
      R"({"connected":false,"context_scoped":true,"max":1,"min":0,"name":"opacity","type":"double",)"
      R"("value":"1"},)"
      R"({"action":true,"connected":false,"help":"Back to the start","name":"Reset",)"
      R"("type":"Tessel::StrongPtr<Qorn::VAction>","value":""},)"
      R"j({"connected":false,"help":"How the network editor shows the object (one of: visible, icon, hidden)",)j"
      R"("name":"zOvod::Net::status","type":"Qorn::VEnum","value":"visible"},)"
      R"({"connected":false,"help":"The object's horizontal position in the network editor",)"
      R"("name":"zOvod::Net::x","type":"double","value":"0"},)"
      R"({"connected":false,"help":"The object's vertical position in the network editor",)"
      R"("name":"zOvod::Net::y","type":"double","value":"0"}],)"
      R"("success":true,"type":"Gauge"})");
}

// An object with nothing listed still answers with success, a count of 0 and an empty parameters
// array. The outputs, category, does and type keys are left out entirely rather than sent empty.
TEST_F(ObjectDescriptionTest, ObjectWithoutListedInputsOrOutputs) {
  Add<Quiet>("quiet");
  EXPECT_EQ(Call("describe_object", Args({{"object", "quiet"}})).dump(),
            R"({"count":0,"object":"quiet","parameters":[],"success":true})");
}

TEST_F(ObjectDescriptionTest, FedInputNamesItsSourceAndReadsItsValue) {
  AddMadeBy(GaugeCreator(), "g");
  // The 0x1F byte in this name is sent back percent-encoded, as connected_from shows below. The
  // short name dial is still enough to address the object when connecting.
  Add<Dial>(std::string("panel\x1F") + "dial");
  ASSERT_EQ(Call("connect_objects", Args({{"object", "g"}, {"input", "level"}, {"source", "dial"}}))
                ["success"].asBool(false), true);
  // Runs the update the connection scheduled, so the dial's value has reached the gauge's input
  // and output before describe_object reads them.
  Qorn::VScheduler::runPending();

  const VMCPJsonValue reply = Call("describe_object", Args({{"object", "g"}}));
  // Index 0 is level and index 1 is caption because parameters keep the order shown in the first
  // test.
  const VMCPJsonValue& level = reply["parameters"].asArray().at(0);
  EXPECT_EQ(level["connected"].asBool(false), true);
  EXPECT_EQ(level["connected_from"].asString(""), "panel%1Fdial");
  EXPECT_EQ(level["value"].asString(""), "42");
  // The input's own range still shows while it is fed.
  EXPECT_EQ(level["max"].asNumber(0), 100);
  const VMCPJsonValue& caption = reply["parameters"].asArray().at(1);
  EXPECT_EQ(caption["connected"].asBool(true), false);
  // An unfed input leaves connected_from out altogether instead of sending an empty string.
  EXPECT_FALSE(caption.has("connected_from"));
  // The update the connection scheduled passed the value on.
  EXPECT_EQ(reply["outputs"].asArray().at(0)["value"].asString(""), "42");
}

// Each case sets both name inputs, then checks whether describe_object reports a display_name. The
// first non-empty one wins, but a value equal to the base name door yields no display_name. With
// "door" in iDisplayName, the code does not fall back to DisplayName.
TEST_F(ObjectDescriptionTest, DisplayNameComesFromTheFirstInputThatNamesTheObject) {
  const struct {
    const char* own_display_name;  // "iDisplayName"
    const char* display_name;      // "DisplayName"
    const char* expected;          // nullptr: no "display_name"
  } kCases[] = {
      {"Front door", "Side door", "Front door"},
      {"", "Side door", "Side door"},
      {"", "", nullptr},
      {"door", "", nullptr},  // the same as the base name
      {"", "door", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.own_display_name) + " / " + c.display_name);
    // Starts every case from an empty scene, so values written in earlier cases cannot leak into
    // this one.
    RemoveAllObjects();
    Add<Labelled>(std::string("house\x1F") + "door");
    // The set_parameter replies are not checked; only what describe_object reports afterwards
    // matters here.
    Call("set_parameter", Args({{"object", "door"}, {"parameter", "iDisplayName"},
                                {"value", c.own_display_name}}));
    Call("set_parameter", Args({{"object", "door"}, {"parameter", "DisplayName"},
                                {"value", c.display_name}}));
    const VMCPJsonValue reply = Call("describe_object", Args({{"object", "door"}}));
    // The object field is always the full name with 0x1F encoded, even though the request used the
    // short name.
    EXPECT_EQ(reply["object"].asString(""), "house%1Fdoor");
    EXPECT_EQ(reply.has("display_name"), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(reply["display_name"].asString(""), c.expected);
    }
  }
}

TEST_F(ObjectDescriptionTest, UnknownOrAmbiguousNamesFail) {
  // Two objects share the short name Slice, so that name is ambiguous and is reported as unknown
  // rather than picking one.
  Add<Bare>(std::string("a\x1F") + "Slice");
  Add<Bare>(std::string("b\x1F") + "Slice");
  Add<Bare>("only");
  const struct {
    VMCPJsonValue args;
    const char* error;
  } kCases[] = {
      {Args({{"object", "nothing"}}), "unknown object 'nothing'"},
      {Args({{"object", "Slice"}}), "unknown object 'Slice'"},  // two objects have it
      {Args({}), "unknown object ''"},
      {Args({{"object", 5}}), "unknown object ''"},
  };
  // A missing object argument and a non-string one (5) both fall back to an empty name in the
  // error text.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_THAT(Call("describe_object", c.args), PlainFailure(c.error));
  }
  // The encoded full handle still resolves one of the two Slice objects, even though the short
  // name cannot.
  EXPECT_EQ(Call("describe_object", Args({{"object", "a%1FSlice"}}))["object"].asString(""),
            "a%1FSlice");
}

}  // namespace
}  // namespace Qorn::mcp::testing
