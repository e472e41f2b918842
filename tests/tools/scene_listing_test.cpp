// list_objects and describe_scene on small scenes: entries, wiring, the
// object and parameter caps and the filter.

#include <set>
#include <string>
#include <vector>

#include "tesk/objects/scheduler.h"
#include "tool_test.h"

namespace Qorn::mcp::testing {
namespace {

using SceneListingTest = ToolTest;

// Defaults to the "name" key. An entry without it gives "", so the vector's size always equals the
// entry count.
std::vector<std::string> Names(const VMCPJsonValue& entries, const char* key = "name") {
  std::vector<std::string> names;
  for (const VMCPJsonValue& entry : entries.asArray()) names.push_back(entry[key].asString(""));
  return names;
}

// Objects made through a registered creator list their type and category, while Bare, added
// directly, lists only its handle. The control byte in the third handle appears percent-escaped as
// %1F in the listing.
TEST_F(SceneListingTest, ListObjectsGivesEveryObjectAndItsFeeds) {
  AddMadeBy(GaugeCreator(), "g");
  AddMadeBy(DialCreator(), "d");
  Add<Bare>(std::string("p\x1F") + "Slice");
  ASSERT_EQ(Call("connect_objects", Args({{"object", "g"}, {"input", "level"}, {"source", "d"}}))
                ["success"].asBool(false), true);

  // The whole dump is compared, so entry order (the order the objects were added), key order and
  // the exact set of fields all count.
  EXPECT_EQ(Call("list_objects", Args({})).dump(),
            R"({"connections":[{"from":"d","into":"g","slot":"level"}],"count":3,)"
            R"("objects":[{"category":"Instruments","name":"g","type":"Gauge"},)"
            R"({"category":"Sources","name":"d","type":"Dial"},{"name":"p%1FSlice"}],)"
            R"("success":true})");
}

// With no objects, an unknown context still succeeds with a count of zero.
TEST_F(SceneListingTest, ListObjectsOfAnEmptySceneIgnoresEvenABadContext) {
  EXPECT_EQ(Call("list_objects", Args({{"context", "no such viewer"}})).dump(),
            R"({"connections":[],"count":0,"objects":[],"success":true})");
}

// The cases sit on and just past the cap of 60: exactly 60 lists everything with no note, and 61
// or 75 list 60 and add the note.
TEST_F(SceneListingTest, DescribeSceneListsAtMostSixtyObjectsAndCountsThemAll) {
  const struct {
    int objects;
    size_t listed;
    const char* note;  // nullptr: no note
  } kCases[] = {
      {0, 0, nullptr},
      {60, 60, nullptr},
      {61, 60, "Showing the first 60 of 61 objects; pass a 'filter' to focus on part of the scene."},
      {75, 60, "Showing the first 60 of 75 objects; pass a 'filter' to focus on part of the scene."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.objects);
    // Clearing the scene first keeps each case's count from piling up on the previous one.
    RemoveAllObjects();
    for (int i = 0; i < c.objects; ++i) Add<Bare>("o" + std::to_string(i));

    const VMCPJsonValue reply = Call("describe_scene", Args({}));
    EXPECT_EQ(reply["success"].asBool(false), true);
    // "count" is always the full number of objects, even when the list is cut. With 75 objects,
    // count is 75 but only 60 entries come back.
    EXPECT_EQ(reply["count"].asInt(-1), c.objects);
    const std::vector<std::string> names = Names(reply["objects"]);
    ASSERT_EQ(names.size(), c.listed);
    if (c.listed > 0) {
      // The listed entries are the first ones added. With 61 objects the last name listed is o59,
      // and o60 is dropped.
      EXPECT_EQ(names.back(), "o" + std::to_string(c.listed - 1));
    }
    // The note appears exactly when the list was cut.
    EXPECT_EQ(reply.has("note"), c.note != nullptr);
    if (c.note) {
      EXPECT_EQ(reply["note"].asString(""), c.note);
    }

    // list_objects has no cap.
    EXPECT_EQ(Call("list_objects", Args({}))["count"].asInt(-1), c.objects);
  }
}

// The filter is a case-insensitive substring match against the handle, the creator identifier or
// the category. "k" matches all three objects ("Tank", "knob", "Kitchen"), and "ank l" shows that
// spaces are matched too.
TEST_F(SceneListingTest, FilterIgnoresCaseAndMatchesHandleTypeOrCategory) {
  AddMadeBy(GaugeCreator(), "Tank level");
  AddMadeBy(DialCreator(), "knob");
  Add<Bare>("Kitchen clock");
  const struct {
    const char* filter;
    std::vector<std::string> names;
  } kCases[] = {
      {"", {"Tank level", "knob", "Kitchen clock"}},
      {"GAUGE", {"Tank level"}},      // creator identifier
      {"sOURCes", {"knob"}},          // category
      {"k", {"Tank level", "knob", "Kitchen clock"}},
      {"KITCHEN", {"Kitchen clock"}},  // handle
      {"ank l", {"Tank level"}},
      {"nothing", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    const VMCPJsonValue reply = Call("describe_scene", Args({{"filter", c.filter}}));
    EXPECT_EQ(Names(reply["objects"]), c.names);
    // With a filter, "count" is the number of matches, not the scene's total, and no note appears
    // because every case stays under the cap.
    EXPECT_EQ(reply["count"].asInt(-1), static_cast<int>(c.names.size()));
    EXPECT_FALSE(reply.has("note"));
  }
}

TEST_F(SceneListingTest, EntryShowsCreatorFeedsStatusAndParametersByLevel) {
  AddMadeBy(GaugeCreator(), "g");
  AddMadeBy(DialCreator(), "d");
  // The network-editor status is set through the same tool as any other input, and it comes back
  // as the entry's "network_status" field.
  Call("set_parameter", Args({{"object", "g"}, {"parameter", "zOvod::Net::status"}, {"value", "icon"}}));

  // "gauge" matches the creator identifier Gauge, case ignored, so the entry is the first and only
  // one.
  VMCPJsonValue gauge = Call("describe_scene", Args({{"filter", "gauge"}}))["objects"].asArray().at(0);
  EXPECT_EQ(gauge["type"].asString(""), "Gauge");
  EXPECT_EQ(gauge["category"].asString(""), "Instruments");
  EXPECT_EQ(gauge["does"].asString(""), "Shows a level as a filled bar.");
  EXPECT_EQ(gauge["network_status"].asString(""), "icon");
  // No label because Gauge has no display-name inputs. No inputs_from while nothing is connected.
  // No more_parameters because the eight rows stay under the cap of ten.
  EXPECT_FALSE(gauge.has("label"));
  EXPECT_FALSE(gauge.has("inputs_from"));
  EXPECT_FALSE(gauge.has("more_parameters"));
  // Highest level first; the three network-editor inputs share level 0 and
  // come last in no particular order; the hidden input is left out.
  const VMCPJsonValue& parameters = gauge["parameters"];
  // Eight rows: level, caption, style, opacity and Reset, plus three network-editor inputs.
  // "secret", at listing level -1, is left out.
  ASSERT_EQ(parameters.asArray().size(), 8u);
  const std::vector<std::string> names = Names(parameters);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"level", "caption", "style", "opacity", "Reset"}));
  EXPECT_EQ(std::set<std::string>(names.begin() + 5, names.end()),
            (std::set<std::string>{"zOvod::Net::status", "zOvod::Net::x", "zOvod::Net::y"}));
  // A plain row carries only its name and current value as text.
  EXPECT_EQ(parameters.asArray().at(0).dump(), R"({"name":"level","value":"1"})");
  // A context-scoped input is marked with "context_scoped":true.
  EXPECT_EQ(parameters.asArray().at(3).dump(),
            R"({"context_scoped":true,"name":"opacity","value":"1"})");

  // A fed input leaves the parameter rows and shows in "inputs_from".
  Call("connect_objects", Args({{"object", "g"}, {"input", "level"}, {"source", "d"}}));
  // Once d feeds level, the level row disappears from the parameters. That leaves seven rows,
  // starting with caption.
  gauge = Call("describe_scene", Args({{"filter", "gauge"}}))["objects"].asArray().at(0);
  EXPECT_EQ(gauge["inputs_from"].dump(), R"([{"from":"d","slot":"level"}])");
  EXPECT_EQ(Names(gauge["parameters"]).front(), "caption");
  EXPECT_EQ(gauge["parameters"].asArray().size(), 7u);

  // The source's entry: summary stands in for the missing description.
  const VMCPJsonValue dial = Call("describe_scene", Args({{"filter", "dial"}}))["objects"].asArray().at(0);
  // Dial's creator gives a summary but no description, and the summary is used instead.
  EXPECT_EQ(dial["does"].asString(""), "Sets a number");
}

// Crowded has twelve inputs of its own plus three network-editor inputs, fifteen in all. The ten
// highest levels are listed, p12 down to p3, and the other five are only counted.
TEST_F(SceneListingTest, ParameterRowsStopAtTenAndSayHowManyWereLeftOut) {
  Add<Crowded>("crowded");
  Add<Quiet>("quiet");
  const VMCPJsonValue objects = Call("describe_scene", Args({}))["objects"];

  const VMCPJsonValue& crowded = objects.asArray().at(0);
  EXPECT_EQ(Names(crowded["parameters"]),
            (std::vector<std::string>{"p12", "p11", "p10", "p9", "p8", "p7", "p6", "p5", "p4", "p3"}));
  EXPECT_EQ(crowded["more_parameters"].asInt(-1), 5);  // p2, p1 and the three network inputs

  const VMCPJsonValue& quiet = objects.asArray().at(1);
  // Quiet moves every input to level -1, so neither key appears. network_status still reports
  // "visible".
  EXPECT_FALSE(quiet.has("parameters"));
  EXPECT_FALSE(quiet.has("more_parameters"));
  EXPECT_EQ(quiet["network_status"].asString(""), "visible");
}

// Only a JSON false turns the rows off. The string "no" and the number 0 are not booleans, so they
// fall back to listing. Either way, "parameters" and "more_parameters" come and go together.
TEST_F(SceneListingTest, ParametersArgumentFalseLeavesValuesOut) {
  Add<Crowded>("crowded");
  const struct {
    VMCPJsonValue args;
    bool listed;
  } kCases[] = {
      {Args({}), true},
      {Args({{"parameters", true}}), true},
      {Args({{"parameters", false}}), false},
      {Args({{"parameters", "no"}}), true},  // not a boolean: the default
      {Args({{"parameters", 0}}), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    const VMCPJsonValue entry = Call("describe_scene", c.args)["objects"].asArray().at(0);
    EXPECT_EQ(entry.has("parameters"), c.listed);
    EXPECT_EQ(entry.has("more_parameters"), c.listed);
    EXPECT_EQ(entry["network_status"].asString(""), "visible");
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
