// save_state: the format lists, how the extension selects a saver, and the
// replies after a save that worked and one that did not.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pipeline_tool_test.h"
#include "tesk/objects/scheduler.h"

namespace Qorn::mcp::testing {
namespace {

// Expected 'formats' for the scene target, compared as an exact dump, so the order of entries and
// of members inside each entry both matter.
constexpr char kSceneFormats[] = R"([{"extension":"tsk","format":"Tesk scene script"}])";
// Expected 'formats' for the torus object: obj then ply, the object's own list rather than the
// scene's script.
constexpr char kMeshFormats[] = R"j([{"extension":"obj","format":"Mesh as Wavefront OBJ mesh"},)j"
                                R"j({"extension":"ply","format":"Mesh as PLY mesh (binary)"}])j";
// Note that comes with a non-empty formats list; the object with no formats of its own gets a
// different note.
constexpr char kExtensionsNote[] =
    "Call again with 'path' ending in one of these extensions to write the file.";

// Expected error for a path with no extension; both 'scene' and 'scene.' produce it, so a trailing
// dot alone does not count as an extension.
std::string NoExtension(const std::string& path) {
  return "'" + path +
         "' has no file extension, and the extension is what selects the format. Call save_state "
         "with no "
         "'path' to see which extensions are available.";
}

// Parses a literal used inside an expected reply. A parse error fails the current test and names
// the text, but the value is still returned so the comparison that uses it also runs.
VMCPJsonValue Json(const char* text) {
  std::string error;
  const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "") << text;
  return value;
}

// Reads a whole written file through its stream buffer so a test can search what the saver wrote.
std::string FileText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

using SaveStateTest = PipelineToolTest;

// With no path, save_state only lists formats: the scene's by default and the named object's
// otherwise, each time with exactly formats, note and success.
TEST_F(SaveStateTest, ListsTheFormatsOfTheTarget) {
  Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}}));
  Add<NoOutputs>("Plain");
  Qorn::VScheduler::runPending();
  // The second case shows that an empty 'path' lists just as no path does, and that a numeric
  // 'object' still yields the scene's list rather than an error.
  const struct {
    VMCPJsonValue args;
    const char* formats;
    const char* note;
  } kCases[] = {
      {Args({}), kSceneFormats, kExtensionsNote},
      {Args({{"path", ""}, {"object", 4}}), kSceneFormats, kExtensionsNote},
      {Args({{"object", "Torus"}}), kMeshFormats, kExtensionsNote},
      {Args({{"object", "Plain"}}), "[]", "This object offers no save formats of its own."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    const VMCPJsonValue reply = Call("save_state", c.args);
    EXPECT_EQ(reply["formats"].dump(), c.formats);
    EXPECT_EQ(reply["note"].asString(""), c.note);
    EXPECT_EQ(reply["success"].asBool(false), true);
    // Exactly three members, so a listing never carries a path, format or error.
    EXPECT_EQ(reply.asObject().size(), 3u);
  }
}

// The host always offers its scene script; a process whose application state
// has no format at all is stood in by installing none for it.
TEST_F(SaveStateTest, AProcessWithNoGlobalFormatsSaysSo) {
  // The installed formats are put back before any check runs, so a failing expectation cannot
  // leave later tests without a scene saver.
  const Qorn::VSaverFormats installed = Qorn::InstalledSaverFormats();
  // Drops only the application-state formats, which are what the scene target lists; object
  // formats stay installed.
  Qorn::InstallSaverFormats({.applicationState = nullptr, .sceneObject = installed.sceneObject});
  const VMCPJsonValue listed = Call("save_state", Args({}));
  const TemporaryDirectory directory;
  // With nothing registered, even a .tsk path is refused, and the refusal carries the empty
  // formats list instead of the note about the plugin.
  const VMCPJsonValue refused = Call("save_state", Args({{"path", directory / "scene.tsk"}}));
  Qorn::InstallSaverFormats(installed);

  EXPECT_EQ(listed.dump(),
            R"({"formats":[],"note":"No global save formats are registered in this process at all - )"
            R"(is the lectern plugin loaded?","success":true})");
  EXPECT_EQ(refused.dump(),
            R"({"error":"no save format for extension '.tsk' - see 'formats' for what this target )"
            R"(offers.","formats":[],"success":false})");
  // The refused save must not have created the file.
  EXPECT_FALSE(std::filesystem::exists(directory / "scene.tsk"));
  // After reinstalling, the scene format is listed again, which shows the restore took effect.
  EXPECT_EQ(Call("save_state", Args({}))["formats"].dump(), kSceneFormats);
}

// Extension matching ignores case: 'Scene.TSK' picks the tsk saver, and the reply echoes the path
// exactly as given.
TEST_F(SaveStateTest, SavesTheSceneUnderAnyCaseOfItsExtension) {
  TemporaryDirectory directory;
  Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}}));
  const std::string path = directory / "Scene.TSK";
  // A scene save names no object, so the reply holds only format, path and success.
  EXPECT_EQ(Call("save_state", Args({{"path", path}})).dump(),
            VMCPJsonValue(Args({{"format", "tsk"}, {"path", path}, {"success", true}})).dump());
  EXPECT_NE(FileText(path).find("<> Torus = new Sources/TorusMesh"), std::string::npos)
      << FileText(path);
}

// The object is found by the part of its name after the 0x1F byte, and the reply gives the full
// name with that byte written as %1F.
TEST_F(SaveStateTest, SavesAnObjectsData) {
  TemporaryDirectory directory;
  Call("create_object",
       Args({{"creator", "Sources/TorusMesh"}, {"name", std::string("t\x1F") + "Torus"}}));
  Qorn::VScheduler::runPending();
  const std::string path = directory / "torus.obj";
  EXPECT_EQ(
      Call("save_state", Args({{"path", path}, {"object", "Torus"}})).dump(),
      VMCPJsonValue(
          Args({{"format", "obj"}, {"object", "t%1FTorus"}, {"path", path}, {"success", true}}))
          .dump());
  // An OBJ face line starts with 'f ', so finding one after a newline shows that faces were
  // written and not only vertices.
  EXPECT_NE(FileText(path).find("\nf "), std::string::npos) << "no faces written";
}

TEST_F(SaveStateTest, ExtensionFailures) {
  Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}}));
  Qorn::VScheduler::runPending();
  using namespace std::string_literals;
  // The extension runs from the last dot to the end of the path, even across a slash ('.d/scene'),
  // and is reported in lower case. An extension the target lacks returns that target's formats.
  // The second NUL case ends in '.tsk', which the torus lacks, yet the NUL error is what comes
  // back.
  const struct {
    std::string path;
    const char* object;
    std::string error;
    const char* formats;  // nullptr: a plain failure without "formats"
  } kCases[] = {
      {"scene", "", NoExtension("scene"), nullptr},
      {"scene.", "", NoExtension("scene."), nullptr},
      {"/tmp/scene.d/", "",
       "no save format for extension '.d/' - see 'formats' for what this target offers.",
       kSceneFormats},
      {"out.d/scene", "",
       "no save format for extension '.d/scene' - see 'formats' for what this target offers.",
       kSceneFormats},
      {"scene.XYZ", "",
       "no save format for extension '.xyz' - see 'formats' for what this target offers.",
       kSceneFormats},
      {"torus.tsk", "Torus",
       "no save format for extension '.tsk' - see 'formats' for what this target offers.",
       kMeshFormats},
      {"scene.tsk", "Nothing", "unknown object 'Nothing'", nullptr},
      {"", "Nothing", "unknown object 'Nothing'", nullptr},
      // Cut at the NUL, the path would name another file than the one asked for.
      {"/tmp/scene.tsk\0/etc/passwd.tsk"s, "",
       "cannot write '/tmp/scene.tsk\\0/etc/passwd.tsk': the path holds a NUL byte, which no "
       "file name can hold",
       nullptr},
      {"/tmp/torus.ply\0.tsk"s, "Torus",
       "cannot write '/tmp/torus.ply\\0.tsk': the path holds a NUL byte, which no file name can "
       "hold",
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // An empty 'object' string counts as no object, so those cases target the scene and get its
    // formats.
    const VMCPJsonValue reply = Call("save_state", Args({{"path", c.path}, {"object", c.object}}));
    // Failures about the extension carry the target's format list; the rest are plain failures
    // without it.
    if (c.formats) {
      EXPECT_EQ(reply.dump(),
                VMCPJsonValue(
                    Args({{"error", c.error}, {"formats", Json(c.formats)}, {"success", false}}))
                    .dump());
    } else {
      EXPECT_THAT(reply, PlainFailure(c.error));
    }
  }
}

// When the chosen saver cannot write, the reply still names the format and the path, adds the
// object only when one was given, and leaves no file behind.
TEST_F(SaveStateTest, ARefusedSaveSaysWhereAndInWhichFormat) {
  TemporaryDirectory directory;
  const std::string file = directory / "plain-file";
  // A regular file used below as a directory makes every path under it unwritable.
  std::ofstream(file) << "a file, not a directory";
  Call("create_object", Args({{"creator", "Sources/TorusMesh"}, {"name", "Torus"}}));
  Qorn::VScheduler::runPending();
  const struct {
    std::string path;
    const char* object;
    const char* format;
  } kCases[] = {
      {file + "/scene.tsk", "", "tsk"},
      {directory / "missing/scene.tsk", "", "tsk"},
      {file + "/torus.ply", "Torus", "ply"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    VMCPJsonValue expected =
        Args({{"error", "the '" + std::string(c.format) + "' saver refused to write '" + c.path +
                            "' - is the directory writable?"},
              {"format", c.format},
              {"path", c.path},
              {"success", false}});
    // An empty object string means the scene was the target, and then the reply has no object
    // member.
    if (*c.object) expected["object"] = c.object;
    EXPECT_EQ(Call("save_state", Args({{"path", c.path}, {"object", c.object}})).dump(),
              expected.dump());
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
