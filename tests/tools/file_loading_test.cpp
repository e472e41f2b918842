// load_file through the host's loaders: what a load makes, and failures
// that carry the host's reason.

#include <fstream>
#include <string>

#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {
namespace {

// Tests load_file against real files: a volume from the source tree, and files written into a
// TemporaryDirectory for each case. A successful load makes a new object named after the file
// without its directory and extension, and stores the path in its FileName slot. A failure reply
// is "could not load '<path>': " followed by the host's reason, and the scene is left empty.
constexpr char kVolume[] = TESK_SOURCE_DIR "/data/volume.nrrd";

using LoadFileTest = PipelineToolTest;

TEST_F(LoadFileTest, LoadsDataIntoANewObject) {
  const VMCPJsonValue reply = Call("load_file", Args({{"path", kVolume}}));
  ASSERT_EQ(reply["success"].asBool(false), true) << reply.dump();
  EXPECT_EQ(reply["object"].asString(""), "volume");
  EXPECT_EQ(reply["loader"].asString(""), "NRRD volume");
  const ObjectPtr volume = Find("volume");
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->getSlot("FileName")->getParameter()->getValueAsText({}), kVolume);

  // Every load makes a new object.
  EXPECT_EQ(Call("load_file", Args({{"path", kVolume}}))["object"].asString(""), "volume1");
}

TEST_F(LoadFileTest, PathWithBlanksIsPassedAsGiven) {
  TemporaryDirectory directory;
  const std::string path = directory / "one triangle.obj";
  // The temporary ofstream is destroyed at the end of the statement, which flushes and closes the
  // file before load_file opens it.
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const VMCPJsonValue reply = Call("load_file", Args({{"path", path}}));
  EXPECT_EQ(reply["success"].asBool(false), true) << reply.dump();
  // Blanks in the path are kept, and they reach the object's name unchanged.
  EXPECT_EQ(reply["object"].asString(""), "one triangle");
}

TEST_F(LoadFileTest, FailuresSayWhyTheHostLoadedNothing) {
  TemporaryDirectory directory;
  const std::string truncated = directory / "truncated.nrrd";
  // The header declares 4*4*4 floats, which is 64*4 = 256 bytes, but only "abc" (3 bytes) follows
  // the blank line.
  std::ofstream(truncated)
      << "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nendian: little\nencoding: raw\n\nabc";
  const std::string no_endian = directory / "no-endian.nrrd";
  std::ofstream(no_endian) << "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nencoding: raw\n\nabc";
  const std::string scene = directory / "scene.tsk";
  std::ofstream(scene) << "# a scene\n";
  const std::string missing = directory / "missing.obj", notes = directory / "notes.txt",
                    no_extension = directory / "noextension", blank_first = std::string(" ") + kVolume;
  // The same known-extension list appears in both the unknown-extension and the no-extension
  // messages.
  const std::string kExtensions = ".obj, .ply, .stl, .vtk, .vti, .vtr, .vts, .vtp, .vtu, .csv, .xyz, .nrrd, .nhdr, .nii, .nii.gz, .raw, .e, .ex2, .exo, .g";
  const struct {
    std::string path, reason;
  } kCases[] = {
      {missing, "cannot open '" + missing + "': No such file or directory"},
      {truncated, "'" + truncated + "': nrrd: truncated data: the header's sizes need 256 bytes, the file holds 3"},
      {no_endian, "'" + no_endian + "': nrrd: the header has no 'endian'"},
      {scene, "'" + scene + "' is a scene script, not data: run its statements as a script, or start the "
              "program with it to rebuild that scene"},
      {notes, "no loader reads '.txt' files (known: " + kExtensions + ")"},
      {no_extension, "'" + no_extension + "' has no file extension, which is what selects the loader (" +
                         kExtensions + ")"},
      {blank_first, "cannot open '" + blank_first + "': No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(Call("load_file", Args({{"path", c.path}})),
                PlainFailure("could not load '" + c.path + "': " + c.reason));
  }
  // An empty string, a number and null all count as missing.
  for (const VMCPJsonValue& path : {VMCPJsonValue(""), VMCPJsonValue(12), VMCPJsonValue()}) {
    EXPECT_THAT(Call("load_file", Args({{"path", path}})), PlainFailure("missing 'path'"));
  }
  // None of the failing cases added an object.
  EXPECT_EQ(SceneObjects().size(), 0u);
}

}  // namespace
}  // namespace Qorn::mcp::testing
