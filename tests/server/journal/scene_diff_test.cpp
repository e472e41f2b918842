// The statements a change is journaled as, tried on the real host: replayed
// on the scene as it was, they must give the scene as it is.

#include "server/journal/scene_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "server/journal/journal_replay.h"
#include "server/scene_changes.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tesk/catalogue/default_scene.h"
#include "tesk/io/run_script.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"

namespace tesk::server {
namespace {

// Runs the scheduler's pending work after the script, so the scene that is read next already
// reflects the script.
void RunLines(const std::string& script) {
  std::vector<std::string> errors;
  EXPECT_TRUE(Qorn::RunScript("test", script, errors)) << ::testing::PrintToString(errors);
  Qorn::VScheduler::runPending();
}

// Linear search by name; an empty pointer comes back when nothing matches, and the kChanges
// entries dereference the result unchecked.
Tessel::StrongPtr<Qorn::VObject> Find(const std::string& name) {
  for (const auto& object : Qorn::SceneObjects())
    if (object->name() == name) return object;
  return {};
}

// Splits on newlines and sorts the lines, so scenes compare as line multisets with binary_search;
// "a\nb\n" gives {"a", "b"}, with no empty line for the final newline.
std::vector<std::string> SortedLines(const std::string& script) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < script.size()) {
    // With no further newline, find gives npos and min clamps it to the size, so a last line
    // without a newline is still taken.
    const size_t end = std::min(script.find('\n', start), script.size());
    lines.push_back(script.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The base scene has three objects and one connection, and later changes replace, delete or cut
// these.
constexpr char kBase[] =
    "# DELETE IF EXISTS\n"
    "<> Torus = new Sources/TorusMesh\n"
    "<> Shade = new Display/ShadedSurface\n"
    "<> Ball = new Sources/SphereMesh\n"
    "Shade.Mesh <- Torus.Mesh\n";

constexpr const char* kContextChange = "a value in a viewer's context";

// expressible says whether SceneDiff is expected to give statements for the change; the two
// removals are expected to give none.
struct Change {
  const char* what;
  std::function<void()> apply;
  bool expressible;
};

class SceneDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qorn::RegisterBuiltinCreators();
    ClearScene();
    Qorn::BuildDefaultScene();
    RunLines(kBase);
  }
  void TearDown() override { ClearScene(); }

  // Most changes go through scripts; the last two go through the object interface and are expected
  // to be inexpressible.
  const std::vector<Change> kChanges = {
      {"a new object", [] { RunLines("<> Extra = new Sources/GaussianBlobs\n"); }, true},
      {"a global value", [] { RunLines("Torus.MajorRadius = 1.5\n"); }, true},
      {kContextChange, [] { RunLines("{\"MonoViewer\"} Shade.Color = \"0 1 0\"\n"); }, true},
      {"a value in a context whose name is quoted",
       [] { RunLines("<> \"Side} view\" = new Scene/Viewer\n{\"Side} view\"} Shade.Opacity = 0.5\n"); }, true},
      {"a quoted value", [] { RunLines("Torus.zOvod::Net::status = \"icon\"\n"); }, true},
      {"a new connection replacing one", [] { RunLines("Shade.Mesh <- Ball.Mesh\n"); }, true},
      {"an object, its values and a connection at once",
       [] { RunLines("<> Wire = new Display/Wireframe\nWire.Mesh <- Ball.Mesh\n{\"MonoViewer\"} Wire.LineWidth = 3\n"); },
       true},
      {"a deleted object", [] { Find("Ball")->remove(); }, false},
      {"a cut connection", [] { Find("Shade")->mkUniqueParameterInput("Mesh"); }, false},
  };
};

TEST_F(SceneDiffTest, ChangesReplayOnTheSceneBeforeThemIntoTheSceneAfter) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.what);
    // SetUp runs again for each change so that every change starts from kBase.
    SetUp();
    const std::string before = Qorn::io::SceneScript();
    change.apply();
    Qorn::VScheduler::runPending();
    const std::string after = Qorn::io::SceneScript();
    ASSERT_NE(before, after);
    const std::optional<std::string> statements = SceneDiff(SplitSceneScript(before), SplitSceneScript(after));
    ASSERT_EQ(statements.has_value(), change.expressible) << statements.value_or("");
    if (!statements) continue;
    // Statements shorter than half the new scene show that the diff is not just the whole scene
    // again.
    EXPECT_LT(statements->size(), after.size() / 2) << *statements;
    std::vector<std::string> errors;
    // The old scene is replayed as a Scene record, then the diff as a Changes record, and together
    // they must give the new scene exactly.
    ReplayRecord({RecordKind::Scene, before}, "before", errors);
    ReplayRecord({RecordKind::Changes, *statements}, "changes", errors);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
    EXPECT_EQ(Qorn::io::SceneScript(), after) << *statements;
  }
}

TEST_F(SceneDiffTest, NothingChangedIsNoStatements) {
  const SceneStatements scene = SplitSceneScript(Qorn::io::SceneScript());
  // An unchanged scene gives an empty string, not an empty optional.
  EXPECT_EQ(SceneDiff(scene, scene), "");
}

TEST_F(SceneDiffTest, RevertBringsBackTheSameStatements) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.what);
    SetUp();
    const std::string before = Qorn::io::SceneScript();
    change.apply();
    Qorn::VScheduler::runPending();
    // Rollback is checked even for the inexpressible changes, so the check compares sorted lines,
    // which ignores order.
    RollBackChange(before, Qorn::io::SceneScript());
    Qorn::VScheduler::runPending();
    // A deleted object comes back last in creation order, and a context
    // keeps its own copy of a value, holding the global one; the rest is as it was.
    const std::vector<std::string> was = SortedLines(before);
    for (const std::string& line : SortedLines(Qorn::io::SceneScript())) {
      if (std::binary_search(was.begin(), was.end(), line)) continue;
      // Any line that is new after rollback must be a MonoViewer context line, and its part after
      // "} " must be a line of the old scene.
      ASSERT_EQ(line.rfind("{\"MonoViewer\"} ", 0), 0u) << line;
      EXPECT_TRUE(std::binary_search(was.begin(), was.end(), line.substr(line.find("} ") + 2))) << line;
    }
    // This compares pointers, so it adds one only for the entry built from kContextChange, the one
    // change whose rollback leaves an extra context line.
    EXPECT_EQ(SortedLines(Qorn::io::SceneScript()).size(), was.size() + (change.what == kContextChange));
  }
}

}  // namespace
}  // namespace tesk::server
