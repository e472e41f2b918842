// list_creators over the built-in catalogue: the overview, listings by name
// or category, the widened pass and its notes; and how maturity is judged.

#include "mcp/tools/creators.h"

#include <climits>
#include <string>
#include <vector>

#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {
namespace {

// Tests list_creators and the helpers that judge maturity. QualityLabel maps a quality number onto
// a band, and QualityFloor gives the lowest quality listed: 0 for modern kinds, and INT_MIN when
// include_experimental is set. IsTeachingCategory picks out Examples, Tutorial and Development.
// Without a usable filter, the reply is a per-category overview. With a filter, it lists matching
// creators, widens to lower maturity when no modern one matches, and always hides teaching kinds
// unless include_experimental is set. The two notes are expected word for word.
constexpr char kOverviewNote[] =
    "Overview of the creator categories that exist (counts include experimental kinds). Pass a "
    "'filter' with a category or keyword to list that category's/keyword's creators.";
constexpr char kModernOnlyNote[] =
    "Modern creators only; set include_experimental=true to see all.";

// Keeps the reply's order, so comparing with a vector also checks the listing order; an entry
// without a name gives "".
std::vector<std::string> Names(const VMCPJsonValue& reply) {
  std::vector<std::string> names;
  for (const VMCPJsonValue& entry : reply["creators"].asArray())
    names.push_back(entry["name"].asString(""));
  return names;
}

// Each band is tested at both ends: [5000,∞) simple, [3000,4999] recommended, [2000,2999] mature,
// [1000,1999] demo, [0,999] beta, [-1000,-1] experimental, [-2000,-1001] temporary, and below that
// outdated.
TEST(QualityLabelTest, EveryBoundIsInclusive) {
  const struct {
    int quality;
    const char* label;
  } kCases[] = {
      {INT_MAX, "simple"},  {5000, "simple"},     {4999, "recommended"}, {3000, "recommended"},
      {2999, "mature"},     {2000, "mature"},     {1999, "demo"},        {1000, "demo"},
      {999, "beta"},        {0, "beta"},          {-1, "experimental"},  {-1000, "experimental"},
      {-1001, "temporary"}, {-2000, "temporary"}, {-2001, "outdated"},   {INT_MIN, "outdated"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(QualityLabel(c.quality), c.label);
  }
  // A floor of 0 makes beta the lowest modern band; everything below 0 appears only with
  // include_experimental.
  EXPECT_EQ(QualityFloor(false), 0);
  EXPECT_EQ(QualityFloor(true), INT_MIN);
}

// Case is ignored, but nothing else is: no trimming and no singular or plural forms, so "example"
// and " tutorial" are not teaching categories.
TEST(TeachingCategoryTest, OnlyTheThreeNamesInAnyCase) {
  const struct {
    const char* category;
    bool teaching;
  } kCases[] = {
      {"Examples", true},   {"TUTORIAL", true}, {"development", true}, {"DeVeLoPmEnT", true},
      {"", false},          {"example", false}, {"tutorials", false},  {" tutorial", false},
      {"tutorial ", false}, {"Display", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.category);
    EXPECT_EQ(IsTeachingCategory(c.category), c.teaching);
  }
}

using ListCreatorsTest = PipelineToolTest;

// An empty or non-string filter such as 7 still gives the overview. Its counts cover every
// maturity: Display counts 8 here, but the modern Display listing in
// ListsByNameOrCategoryInAnyCase has 7 entries.
TEST_F(ListCreatorsTest, OverviewCountsEveryMaturityButTeachingOnlyOnRequest) {
  const char* kModern =
      R"([{"category":"Compute","count":6},{"category":"Display","count":8},{"category":"Files","count":9},)"
      R"({"category":"Scene","count":6},{"category":"Sources","count":5}])";
  const char* kAll =
      R"([{"category":"Compute","count":6},{"category":"Development","count":1},)"
      R"({"category":"Display","count":8},{"category":"Examples","count":1},{"category":"Files","count":9},)"
      R"({"category":"Scene","count":6},{"category":"Sources","count":5},{"category":"Tutorial","count":1}])";
  const struct {
    VMCPJsonValue args;
    const char* categories;
  } kCases[] = {
      {Args({}), kModern},
      {Args({{"filter", ""}}), kModern},
      {Args({{"filter", 7}}), kModern},
      {Args({{"include_experimental", false}}), kModern},
      {Args({{"include_experimental", true}}), kAll},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    const VMCPJsonValue reply = Call("list_creators", c.args);
    EXPECT_EQ(reply["categories"].dump(), c.categories);
    EXPECT_EQ(reply["note"].asString(""), kOverviewNote);
    EXPECT_EQ(reply["success"].asBool(false), true);
    // The overview has categories and a note, but no count member, unlike a filtered listing.
    EXPECT_FALSE(reply.has("count"));
  }
}

// A creator with an empty category has no overview row. Categories differ by case, so "display"
// gets its own row.
TEST_F(ListCreatorsTest, OverviewLeavesOutCreatorsWithoutCategoryAndSortsBytewise) {
  AddSignalSinkCreator("Uncategorised/Thing", "Thing", "", 100);
  AddSignalSinkCreator("Lower/thing", "thing", "display", 100);
  const VMCPJsonValue reply = Call("list_creators", Args({}));
  std::vector<std::string> categories;
  for (const VMCPJsonValue& row : reply["categories"].asArray())
    categories.push_back(row["category"].asString(""));
  // Bytewise order puts "display" after "Sources", because lowercase 'd' (0x64) sorts after
  // uppercase 'S' (0x53).
  EXPECT_EQ(categories, (std::vector<std::string>{"Compute", "Display", "Files", "Scene", "Sources",
                                                  "display"}));
}

TEST_F(ListCreatorsTest, ListsByNameOrCategoryInAnyCase) {
  const struct {
    const char* filter;
    bool include_experimental;
    std::vector<std::string> names;
    const char* note;  // nullptr: no "note"
  } kCases[] = {
      {"SPHERE", false, {"Sources/SphereMesh"}, kModernOnlyNote},
      {"SPHERE", true, {"Sources/SphereMesh", "Tutorial/CoarseSphere"}, nullptr},
      // Matches the category only: every Display creator of modern maturity.
      {"display",
       false,
       {"Display/ShadedSurface", "Display/Wireframe", "Display/FlatSurface", "Display/MeshVertices",
        "Display/Points", "Display/Lines", "Display/SliceImage"},
       kModernOnlyNote},
      {"isosurface", true, {"Compute/Isosurface", "Compute/LegacyIsosurface"}, nullptr},
      {"files/",
       false,
       {"Files/MeshFile", "Files/MeshSeries", "Files/PointCloudFile", "Files/PointCloudSeries", "Files/VolumeFile",
        "Files/VolumeSeries", "Files/LinesFile", "Files/LinesSeries", "Files/RawVolume"},
       kModernOnlyNote},
  };
  // "SPHERE" matches a name, "display" matches a category, and "files/" matches the prefix of the
  // full identifier. The modern-only note appears only when include_experimental is false.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    const VMCPJsonValue reply =
        Call("list_creators",
             Args({{"filter", c.filter}, {"include_experimental", c.include_experimental}}));
    EXPECT_EQ(Names(reply), c.names);
    EXPECT_EQ(reply["count"].asInt(-1), static_cast<int>(c.names.size()));
    EXPECT_EQ(reply.has("note"), c.note != nullptr);
    if (c.note) {
      EXPECT_EQ(reply["note"].asString(""), c.note);
    }
  }
}

TEST_F(ListCreatorsTest, EntryCarriesCategoryLabelAndDescription) {
  // A full identifier works as a filter, and yields exactly that one entry.
  const VMCPJsonValue reply = Call("list_creators", Args({{"filter", "Sources/TorusMesh"}}));
  EXPECT_EQ(
      reply["creators"].dump(),
      R"([{"category":"Sources","description":"A closed torus around the z axis with outward )"
      R"(normals: MajorRadius to the tube's centre, MinorRadius of the tube, Segments and TubeSegments )"
      R"(for resolution.","name":"Sources/TorusMesh","quality":"recommended"}])");
}

// With an empty description, the summary fills "description". With both set, the description wins.
// An empty category leaves "category" out. Quality 10 falls in the beta band.
TEST_F(ListCreatorsTest, EmptyTextsLeaveTheirMembersOut) {
  AddSignalSinkCreator("Bare/OnlySummary", "OnlySummary", "", 10, "a summary", "");
  AddSignalSinkCreator("Bare/Nothing", "Nothing", "", 10, "", "");
  AddSignalSinkCreator("Bare/Both", "Both", "Bare", 10, "a summary", "a description");
  const VMCPJsonValue reply = Call("list_creators", Args({{"filter", "bare/"}}));
  EXPECT_EQ(
      reply["creators"].dump(),
      R"([{"description":"a summary","name":"Bare/OnlySummary","quality":"beta"},)"
      R"({"name":"Bare/Nothing","quality":"beta"},)"
      R"({"category":"Bare","description":"a description","name":"Bare/Both","quality":"beta"}])");
}

TEST_F(ListCreatorsTest, WidensToLowerMaturityWhenNothingModernMatches) {
  // "Legacy" matches only an outdated creator, so the modern pass is empty and the widened pass
  // supplies it with its own note.
  const VMCPJsonValue reply = Call("list_creators", Args({{"filter", "Legacy"}}));
  EXPECT_EQ(Names(reply), std::vector<std::string>{"Compute/LegacyIsosurface"});
  EXPECT_EQ(reply["creators"].asArray().at(0)["quality"].asString(""), "outdated");
  EXPECT_EQ(
      reply["note"].asString(""),
      "No modern type matched 'Legacy'; showing lower-maturity/experimental matches instead (see "
      "each 'quality').");
}

TEST_F(ListCreatorsTest, TeachingKindsStayOutOfEveryPassUnlessAskedFor) {
  // NoisyMesh (Development) is experimental, CoarseSphere (Tutorial) and
  // MergedBlobs (Examples) are modern: none shows, not even widened.
  for (const char* filter : {"NoisyMesh", "coarse", "MergedBlobs", "Tutorial"}) {
    SCOPED_TRACE(filter);
    const VMCPJsonValue reply = Call("list_creators", Args({{"filter", filter}}));
    EXPECT_EQ(reply["count"].asInt(-1), 0);
    EXPECT_EQ(reply["creators"].dump(), "[]");
    EXPECT_EQ(
        reply["note"].asString(""),
        "Nothing matched '" + std::string(filter) +
            "'. Call list_creators with no filter to see the available categories, then filter by "
            "one of them.");

    // With include_experimental, each filter finds exactly its one creator; "Tutorial" matches as
    // a category holding one kind.
    const VMCPJsonValue all =
        Call("list_creators", Args({{"filter", filter}, {"include_experimental", true}}));
    EXPECT_EQ(all["count"].asInt(-1), 1);
    EXPECT_FALSE(all.has("note"));
  }
}

TEST_F(ListCreatorsTest, NothingAtAnyMaturity) {
  for (bool include_experimental : {false, true}) {
    const VMCPJsonValue reply =
        Call("list_creators",
             Args({{"filter", "Quux"}, {"include_experimental", include_experimental}}));
    // The whole reply is fixed, and it is the same with or without include_experimental, so a
    // plain miss stays a success with an empty list.
    EXPECT_EQ(
        reply.dump(),
        R"({"count":0,"creators":[],"note":"Nothing matched 'Quux'. Call list_creators with no filter )"
        R"(to see the available categories, then filter by one of them.","success":true})");
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
