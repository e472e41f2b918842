/*
 * Builds a scene in one process, saves it with the saver registered for the "tsk" extension, then
 * runs this same executable again with two environment variables that name the script and a dump
 * path, filtered to the replay test. The replay half checks that it starts with no objects,
 * registers the creators, runs the script and writes DescribeScene's text to the dump. The first
 * half then compares that text with its own DescribeScene output. Both halves register the same
 * creators before any script runs, because the script names creators such as "Test/Note".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tesk/io/loader.h"
#include "tesk/io/run_script.h"
#include "tesk/io/script_text.h"
#include "tesk/objects/saveable.h"
#include "tesk/render/viewer.h"
#include "tests/tesk/io/io_test_support.h"

// Saving the scene and replaying the script in a fresh process must give the
// same scene: objects and names, every value (per viewer too) and every
// connection. The replay runs in a second copy of this test program, started
// with the script's path, so that nothing of the first scene is left in it.

namespace {

using namespace Qorn;
using io_test::Find;

// The replay test reads these two variables to know it is the second half, and the parent sets
// them on the child's command line.
constexpr const char* kScriptVariable = "TESK_REPLAY_SCRIPT";
constexpr const char* kDumpVariable = "TESK_REPLAY_DUMP";

// An object with a free text input that is kept per viewer.
class NoteObject : public VObject {
 public:
  NoteObject() {
    // contextScoped lets each viewer's value pool hold its own Text, which DescribeScene lists
    // under "in <pool name>".
    addInput<std::string>("Text", "", {.help = "Any text", .contextScoped = true});
    addInput<double>("Weight", 1.0, {.help = "A number"});
  }
};

void RegisterTestCreators() {
  // The fixture's SetUp and the replay test both call this, so call_once keeps registration to
  // once per process.
  static std::once_flag once;
  std::call_once(once, [] { RegisterObjectCreator<NoteObject>({.name = "Test/Note", .identifier = "Note"}); });
}

// Per-viewer values live in these pools, gathered in scene order so that both processes list them
// in the same order.
std::vector<Tessel::StrongPtr<ValuePool>> ViewerPools() {
  std::vector<Tessel::StrongPtr<ValuePool>> pools;
  for (const auto& object : io_test::SceneObjects())
    if (auto viewer = Tessel::DynamicCast<Viewer>(object)) pools.push_back(viewer->valuePool());
  return pools;
}

// The scene as text, written independently of the saver so that the two can
// disagree.
std::string DescribeScene() {
  std::string text;
  const auto pools = ViewerPools();
  for (const auto& object : io_test::SceneObjects()) {
    auto creator = object->creator().lock();
    // An expired creator prints "?" rather than failing, so a mismatch still shows up as a text
    // difference.
    text += "object " + io::ScriptName(object->name()) + " by " + (creator ? creator->name() : "?") + "\n";
    object->iterate_inputs([&](const Tessel::StrongPtr<VSlot>& slot) {
      // A fed input prints only its source object and output name, because its own value comes
      // from that source.
      if (auto source = slot->getExternalOwner()) {
        text += "  " + slot->name() + " <- " + io::ScriptName(source->name()) + "." + slot->sourceOutputName() + "\n";
        return true;
      }
      auto parameter = slot->getParameter();
      // Actions carry no value to save, so they are left out of the description.
      if (parameter->isAction()) return true;
      text += "  " + slot->name() + " = " + io::QuoteScriptString(parameter->getValueAsText({})) + "\n";
      // A pool line appears only for context-scoped inputs that have a local value in that pool;
      // for example, Camera.Position gets "in Main" but not "in Side view".
      for (const auto& pool : pools)
        if (parameter->isContextScoped() && parameter->getLocalValue(pool, "", false))
          text += "    in " + pool->name() + ": " + io::QuoteScriptString(parameter->getValueAsText(pool)) + "\n";
      return true;
    });
    // Objects with a load-error output, such as the loaded file, also report their Mesh and error
    // text, so the replay must reload the same file.
    if (auto error = object->getOutput(DataFileObject::kLoadError))
      text += "  loaded: " + object->getOutput("Mesh")->getValueAsText({}) + " error " +
              io::QuoteScriptString(error->getValueAsText({})) + "\n";
  }
  return text;
}

class RoundTripTest : public io_test::IoSceneTest {
 protected:
  void SetUp() override {
    IoSceneTest::SetUp();
    RegisterTestCreators();
  }
  Tessel::StrongPtr<VObject> Create(const std::string& creator, const std::string& name) {
    // The creator is looked up by name among VInputCreatorBase objects and gets the object's name
    // as its first argument.
    return Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), creator).lock())
        ->create({name, {}});
  }
  void Set(const std::string& object, const std::string& input, const std::string& value,
           const std::string& context = "") {
    // An empty context selects the global value, and any other context is the pool named after a
    // viewer.
    auto pool = context.empty() ? Tessel::StrongPtr<ValuePool>() : ValuePool::findValuePool(context).lock();
    ASSERT_TRUE(Find(object)->getSlot(input)->getParameter()->setValueFromText(value, pool))
        << object << "." << input << " = " << value;
  }
};

TEST_F(RoundTripTest, ASavedSceneReplaysIntoAFreshProcessAsTheSameScene) {
  Create("Scene/Viewer", "Main");
  Create("Scene/Viewer", "Side view");
  Create("Scene/Camera", "Camera");
  Create("Sources/TorusMesh", "Torus");
  // This child-style name holds a 0x1F byte, so ScriptName must quote and escape it.
  Create("Display/ShadedSurface", "Torus\x1F" "ShadedSurface");
  Create("Test/Note", "Note");
  VLoader::LoadSuccess loaded;
  auto file = VLoader::Load(loaded, {std::string(TESK_SOURCE_DIR) + "/data/torus.ply"}, "", VLoaderMode());
  ASSERT_TRUE(file) << loaded.error;
  Create("Display/Wireframe", "File wires");

  Set("Torus", "MajorRadius", "0.55");
  Set("Torus", "zOvod::Net::status", "icon");
  Set("Camera", "Position", "1 2 3");
  // Position gets a global value and a different one in Main alone, so both must come back.
  Set("Camera", "Position", "0.1 -2.5 7", "Main");
  Set("Camera", "FieldOfView", "35", "Side view");
  Set("Note", "Text", "line one\nline two with \"quotes\" and a \\ backslash");
  // CR, tab and a control byte must survive QuoteScriptString inside a per-viewer value.
  Set("Note", "Text", "per viewer\r\nwith\ta tab and \x01 a control byte", "Side view");
  Set("Note", "Weight", "0.1");
  ASSERT_EQ(Find("Torus\x1F" "ShadedSurface")->attach("Mesh", Find("Torus"), "Mesh"), VSlotContainer::kAttachAccepted);
  ASSERT_EQ(Find("File wires")->attach("Mesh", file, "Mesh"), VSlotContainer::kAttachAccepted);
  Set("Torus\x1F" "ShadedSurface", "Color", "1 0 0", "Main");
  // Pending scheduler work runs before the scene is described, and the replay does the same, so
  // both texts describe a settled scene.
  VScheduler::runPending();
  const std::string original = DescribeScene();

  const std::string script = Path("scene.tsk");
  auto saver = VSaveable::GlobalState().getSaverByExt("tsk");
  ASSERT_TRUE(saver);
  ASSERT_TRUE(saver->Save(script, {})) << saver->lastError();

  const std::string dump = Path("replayed.txt");
  // The child's output goes to replay.log, which is printed if the child exits with a nonzero
  // status.
  const std::string command = std::string(kScriptVariable) + "='" + script + "' " + kDumpVariable + "='" + dump +
                              "' '" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter=RoundTripReplay.* > '" + Path("replay.log") + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << io_test::ReadFile(Path("replay.log"));
  // On a mismatch the saved script is printed next to the differing descriptions.
  EXPECT_EQ(io_test::ReadFile(dump), original) << "the script was:\n" << io_test::ReadFile(script);
}

// The second half of the round trip, run in its own process by the test
// above; skipped in an ordinary run.
TEST(RoundTripReplay, ReplaysTheSavedScene) {
  const char* script = std::getenv(kScriptVariable);
  const char* dump = std::getenv(kDumpVariable);
  // If either variable is missing, this test is reported as skipped in an ordinary run.
  if (!script || !dump) GTEST_SKIP() << "runs only as the replay half of the round-trip test";
  ASSERT_TRUE(io_test::SceneObjects().empty());
  // No fixture runs in this process, so this test registers the creators itself.
  RegisterBuiltinCreators();
  RegisterTestCreators();
  std::vector<std::string> errors;
  EXPECT_TRUE(RunScriptFile(script, errors));
  EXPECT_EQ(errors, std::vector<std::string>{});
  VScheduler::runPending();
  io_test::WriteFile(dump, DescribeScene());
}

}  // namespace
