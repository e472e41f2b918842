// list_display_options, list_transforms, display_object and
// transform_object over the built-in catalogue's accept lists, and over test
// creators where an order or a text has to be chosen.

#include <string>
#include <vector>

#include "mcp/tools/handles.h"
#include "pipeline_tool_test.h"
#include "tesk/objects/scheduler.h"

namespace Qorn::mcp::testing {
namespace {

// Tests the four tools that offer or attach modules to an object's output. list_display_options
// and list_transforms list the creators whose accept lists take that output, highest quality
// first, modern ones only unless include_experimental is set. display_object and transform_object
// create the named module as a child named parent<0x1F>module and connect it to the output. The
// constants are notes and advice suffixes expected word for word. ModulesTest builds a grid and
// its isosurface from the catalogue, while test creators pin down ordering, texts and failure
// paths.
constexpr char kDisplayNote[] =
    "No automatic best pick: read each option's summary/description and choose the module that "
    "fits the "
    "data and the request yourself, then call display_object with that module.";
constexpr char kTransformNote[] =
    "No automatic best pick: read each operation's summary/description and choose the step "
    "yourself, then "
    "call transform_object with that operation.";
constexpr char kModernOperations[] =
    " Modern operations only; set include_experimental=true to see all.";
constexpr char kChooseNote[] =
    "No module chosen. Read each option's summary/description and quality, then call "
    "display_object again "
    "with module=<your choice>.";
constexpr char kDisplayAdvice[] =
    " - try list_display_options (or include_experimental), or transform it first if it is not "
    "directly "
    "displayable";
constexpr char kTransformAdvice[] = " - call list_transforms to see the available operations";

// Reads one member from each entry, keeping the array's order; a missing member gives "".
std::vector<std::string> Members(const VMCPJsonValue& array, const std::string& key) {
  std::vector<std::string> names;
  for (const VMCPJsonValue& entry : array.asArray()) names.push_back(entry[key].asString(""));
  return names;
}

class ModulesTest : public PipelineToolTest {
 protected:
  // A scalar grid from the catalogue, named Blobs.
  void MakeGrid() {
    // Asserting the returned name makes a helper failure stop the test early, before later calls
    // run against a missing Blobs.
    ASSERT_EQ(Call("create_object",
                   Args({{"creator", "Sources/GaussianBlobs"}, {"name", "Blobs"}}))["name"]
                  .asString(""),
              "Blobs");
  }
  // Its isosurface, a triangle mesh named Blobs<0x1F>Isosurface.
  std::string MakeSurface() {
    MakeGrid();
    // Returns the reply's handle, in which the 0x1F separator is escaped: "Blobs%1FIsosurface".
    return Call("transform_object",
                Args({{"object", "Blobs"}, {"operation", "Isosurface"}}))["object"]
        .asString("");
  }
};

TEST_F(ModulesTest, ListsCandidatesMatureFirstPerKind) {
  const std::string surface = MakeSurface();
  const struct {
    const char* tool;
    const char* object;
    bool include_experimental;
    const char* key;
    std::vector<std::string> names;
  } kCases[] = {
      {"list_transforms", "Blobs", false, "operation", {"Isosurface", "Slice", "BoundingBox"}},
      {"list_transforms",
       "Blobs",
       true,
       "operation",
       {"Isosurface", "Slice", "BoundingBox", "LegacyIsosurface"}},
      {"list_display_options", "Blobs", true, "module", {}},
      {"list_display_options",
       "Blobs%1FIsosurface",
       false,
       "module",
       {"ShadedSurface", "Wireframe", "FlatSurface", "MeshVertices"}},
      {"list_display_options",
       "Blobs%1FIsosurface",
       true,
       "module",
       {"ShadedSurface", "Wireframe", "FlatSurface", "MeshVertices", "SurfaceDebug"}},
      {"list_transforms",
       "Isosurface",
       false,
       "operation",
       {"BoundingBox", "ComputeNormals", "SmoothMesh"}},
      {"list_transforms",
       "Isosurface",
       true,
       "operation",
       {"BoundingBox", "ComputeNormals", "SmoothMesh", "NoisyMesh"}},
  };
  // Blobs has no display options even with include_experimental, yet the empty listing is still a
  // success.
  ASSERT_EQ(surface, "Blobs%1FIsosurface");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.object + (c.include_experimental ? " all" : ""));
    const VMCPJsonValue reply = Call(
        c.tool, Args({{"object", c.object}, {"include_experimental", c.include_experimental}}));
    // Display options come under "options" and transforms under "transforms", each naming its
    // module by a different key.
    const bool display = std::string(c.tool) == "list_display_options";
    const VMCPJsonValue& list = reply[display ? "options" : "transforms"];
    EXPECT_EQ(Members(list, c.key), c.names);
    EXPECT_EQ(reply["count"].asInt(-1), static_cast<int>(c.names.size()));
    EXPECT_EQ(reply["object"].asString(""), c.object);
    EXPECT_EQ(reply["success"].asBool(false), true);
    // The modern-only sentence is added only to list_transforms without include_experimental;
    // list_display_options always carries kDisplayNote alone.
    const std::string note = display ? kDisplayNote
                             : c.include_experimental
                                 ? kTransformNote
                                 : std::string(kTransformNote) + kModernOperations;
    EXPECT_EQ(reply["note"].asString(""), note);
  }
}

TEST_F(ModulesTest, OptionCarriesTheCreatorsTextsAndWhy) {
  MakeGrid();
  const VMCPJsonValue reply = Call("list_transforms", Args({{"object", "Blobs"}}));
  // Index 1 is Slice, second in Blobs's modern transforms. Its entry carries the creator's
  // summary, description, quality band and the reason it fits, in "why".
  EXPECT_EQ(
      reply["transforms"].asArray().at(1).dump(),
      R"({"description":"Cuts the grid with a plane perpendicular to Axis at Position (0..1 across the )"
      R"(grid), interpolating between sample planes. The image stays where it cuts, so it lines up with )"
      R"(other views of the same grid.","operation":"Slice","quality":"mature",)"
      R"("summary":"One plane of a grid as an image","why":"shows the values inside the grid on one plane"})");
}

// High (3000) is recommended and Mid (1200) is demo; Low (-500) appears only with the flag. Lower
// has the category "display" in lowercase, so it is offered only as a transform: display needs the
// category "Display" exactly.
TEST_F(ModulesTest, RanksSortHighestFirstAndDisplayMeansExactlyDisplay) {
  Add<SignalSource>("Source");
  AddSignalSinkCreator("T/Low", "Low", "Display", -500, "same", "same", "");
  AddSignalSinkCreator("T/High", "High", "Display", 3000, "", "", "because");
  AddSignalSinkCreator("T/Mid", "Mid", "Display", 1200, "only a summary", "", "");
  AddSignalSinkCreator("T/Lower", "Lower", "display", 2000);
  const VMCPJsonValue modern = Call("list_display_options", Args({{"object", "Source"}}));
  // Empty texts are left out, and when the summary and description are equal, only the summary
  // appears, as Low shows below.
  EXPECT_EQ(modern["options"].dump(),
            R"([{"module":"High","quality":"recommended","why":"because"},)"
            R"({"module":"Mid","quality":"demo","summary":"only a summary"}])");
  const VMCPJsonValue all =
      Call("list_display_options", Args({{"object", "Source"}, {"include_experimental", true}}));
  EXPECT_EQ(Members(all["options"], "module"), (std::vector<std::string>{"High", "Mid", "Low"}));
  EXPECT_EQ(all["options"].asArray().at(2).dump(),
            R"({"module":"Low","quality":"experimental","summary":"same"})");
  EXPECT_EQ(
      Members(Call("list_transforms", Args({{"object", "Source"}}))["transforms"], "operation"),
      std::vector<std::string>{"Lower"});
}

// Two objects share the short name Slice, so "Slice" finds nothing. transform_object finds a known
// object before it reports a missing or non-string operation.
TEST_F(ModulesTest, UnknownObjectForEveryTool) {
  Add<NoOutputs>(std::string("p\x1F") + "Slice");
  Add<NoOutputs>(std::string("q\x1F") + "Slice");
  const struct {
    const char* tool;
    VMCPJsonValue args;
    const char* error;
  } kCases[] = {
      {"list_display_options", Args({}), "unknown object ''"},
      {"list_transforms", Args({{"object", "nothing"}}), "unknown object 'nothing'"},
      {"display_object", Args({{"object", "Slice"}, {"module", "Points"}}),
       "unknown object 'Slice'"},
      {"transform_object", Args({{"object", "nothing"}}), "unknown object 'nothing'"},
      {"transform_object", Args({{"object", "p%1FSlice"}}), "missing 'operation'"},
      {"transform_object", Args({{"object", "p%1FSlice"}, {"operation", 5}}),
       "missing 'operation'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    EXPECT_THAT(Call(c.tool, c.args), PlainFailure(c.error));
  }
}

TEST_F(ModulesTest, DisplayWithoutModuleOffersTheCandidates) {
  const std::string surface = MakeSurface();
  // Flushed first, so the pending count checked afterwards reflects only this call.
  Qorn::VScheduler::runPending();
  const VMCPJsonValue reply = Call("display_object", Args({{"object", surface}}));
  EXPECT_EQ(reply["choose_module"].asBool(false), true);
  EXPECT_EQ(reply["displayed"].asBool(true), false);
  EXPECT_EQ(reply["note"].asString(""), kChooseNote);
  EXPECT_EQ(reply["object"].asString(""), surface);
  EXPECT_EQ(
      Members(reply["options"], "module"),
      (std::vector<std::string>{"ShadedSurface", "Wireframe", "FlatSurface", "MeshVertices"}));
  EXPECT_FALSE(reply.has("count"));
  // Offering candidates creates nothing: no update is queued, and the scene still holds only Blobs
  // and its isosurface.
  EXPECT_EQ(Qorn::VScheduler::pendingCount(), 0u);
  EXPECT_EQ(SceneObjects().size(), 2u);
}

TEST_F(ModulesTest, DisplayAndTransformFailures) {
  MakeSurface();
  Add<NoOutputs>(std::string("panel\x1F") + "Knob");
  const struct {
    const char* tool;
    VMCPJsonValue args;
    std::string error;
  } kCases[] = {
      {"display_object", Args({{"object", "Blobs"}}),
       "nothing can directly display Blobs yet - it likely needs a transform first "
       "(list_transforms), or retry "
       "with include_experimental=true"},
      {"display_object", Args({{"object", "Blobs"}, {"include_experimental", true}}),
       "nothing can directly display Blobs yet - it likely needs a transform first "
       "(list_transforms), or retry "
       "with include_experimental=true"},
      // Isosurface consumes grids, but it is not a display module.
      {"display_object", Args({{"object", "Blobs"}, {"module", "Isosurface"}}),
       std::string("'Isosurface' cannot consume Blobs's output") + kDisplayAdvice},
      {"display_object", Args({{"object", "Blobs%1FIsosurface"}, {"module", "Points"}}),
       std::string("'Points' cannot consume Isosurface's output") + kDisplayAdvice},
      {"display_object", Args({{"object", "Knob"}, {"module", "Points"}}),
       std::string("nothing can consume Knob's output yet") + kDisplayAdvice},
      {"transform_object", Args({{"object", "panel%1FKnob"}, {"operation", "Slice"}}),
       std::string("nothing can consume Knob's output yet") + kTransformAdvice},
      {"transform_object", Args({{"object", "Blobs"}, {"operation", "Smooth"}}),
       std::string("'Smooth' cannot consume Blobs's output") + kTransformAdvice},
  };
  // The count is taken and the queue flushed, so the checks after the loop show that no failing
  // case created or queued anything.
  const size_t objects = SceneObjects().size();
  Qorn::VScheduler::runPending();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    // Messages name the object by its short name, such as "Isosurface's" for Blobs%1FIsosurface,
    // and "panel%1FKnob" and "Knob" fail alike.
    EXPECT_THAT(Call(c.tool, c.args), PlainFailure(c.error));
  }
  EXPECT_EQ(SceneObjects().size(), objects);
  EXPECT_EQ(Qorn::VScheduler::pendingCount(), 0u);
}

TEST_F(ModulesTest, ModulesMatchInAnyCaseAtAnyMaturity) {
  const std::string surface = MakeSurface();
  const struct {
    const char* tool;
    const char* key;  // the argument and reply member naming the module
    const char* module;
    const char* matched;
    const char* via;  // nullptr: the reply has none (transform_object never has one)
  } kCases[] = {
      {"display_object", "module", "SHADEDSURFACE", "ShadedSurface", "Mesh"},
      // Experimental, yet named explicitly.
      {"display_object", "module", "surfacedebug", "SurfaceDebug", "Mesh"},
      // transform_object does not restrict the category.
      {"transform_object", "operation", "wireframe", "Wireframe", nullptr},
      {"transform_object", "operation", "NoisyMesh", "NoisyMesh", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.module);
    // Flushed on every pass, so a pending count of 1 counts only this case's new module.
    Qorn::VScheduler::runPending();
    const VMCPJsonValue reply = Call(c.tool, Args({{"object", surface}, {c.key, c.module}}));
    const std::string child = "Blobs\x1FIsosurface\x1F" + std::string(c.matched);
    // The expected reply carries the child's encoded handle and the module's canonical spelling;
    // display_object adds connected_to and via, while transform_object adds from.
    VMCPJsonValue expected =
        Args({{"object", EncodeHandle(child)}, {c.key, c.matched}, {"success", true}});
    if (std::string(c.tool) == "display_object") {
      expected["connected_to"] = surface;
      expected["via"] = c.via;
    } else {
      expected["from"] = surface;
    }
    EXPECT_EQ(reply.dump(), expected.dump());
    const ObjectPtr made = Find(child);
    ASSERT_TRUE(made);
    EXPECT_EQ(Qorn::VScheduler::pendingCount(), 1u)
        << "the new module is queued for its first update";
    // The child is removed, so each case starts from Blobs and its surface alone.
    made->remove();
  }
}

TEST_F(ModulesTest, FirstAcceptionOfAnIdentifierWinsAndViaIsOptional) {
  Add<SignalSource>("Source");
  // Registered before a "Twin" with higher quality, 4000 against 100, yet this one is chosen: when
  // names collide, registration order wins over quality.
  AddCreator(
      Qorn::CreatorInfo{
          "T/First", "Twin", "Display", "", "", 100, {{&typeid(Signal), "signal", ""}}},
      [](const Qorn::VCreationRequest& request) {
        // The request name is already parent<0x1F>Twin, so the child's name becomes
        // "Source\x1FTwin-first".
        return ObjectPtr(Qorn::VObject::create<SignalSink>(request.name + "-first"));
      });
  AddSignalSinkCreator("T/Second", "Twin", "Display", 4000);
  const VMCPJsonValue reply =
      Call("display_object", Args({{"object", "Source"}, {"module", "twin"}}));
  EXPECT_EQ(reply["object"].asString(""), "Source%1FTwin-first");
  EXPECT_EQ(reply["via"].asString(""), "signal");
  EXPECT_TRUE(Find("Source\x1FTwin-first"));
}

TEST_F(ModulesTest, ModuleThatCannotBeMadeOrConnected) {
  Add<SignalSource>("Source");
  AddCreator(
      Qorn::CreatorInfo{
          "T/Broken", "Broken", "Display", "", "", 100, {{&typeid(Signal), "signal", ""}}},
      [](const Qorn::VCreationRequest&) { return ObjectPtr(); });
  AddCreator(
      Qorn::CreatorInfo{
          "T/Unwired", "Unwired", "Compute", "", "", 100, {{&typeid(Signal), "missing", ""}}},
      [](const Qorn::VCreationRequest& request) {
        return ObjectPtr(Qorn::VObject::create<SignalSink>(request.name));
      });
  EXPECT_THAT(Call("display_object", Args({{"object", "Source"}, {"module", "Broken"}})),
              PlainFailure(std::string("could not create or connect Broken") + kDisplayAdvice));
  // The operation matches case-insensitively, and the Compute category is not restricted for
  // transform_object.
  EXPECT_THAT(Call("transform_object", Args({{"object", "Source"}, {"operation", "unwired"}})),
              PlainFailure(std::string("could not create or connect Unwired") + kTransformAdvice));
  // Only Source remains, so neither failure leaves a module behind.
  EXPECT_EQ(SceneObjects().size(), 1u);
}

}  // namespace
}  // namespace Qorn::mcp::testing
