// load_file through the host's loaders: what a load makes, and failures
// that carry the host's reason.

#include <fstream>
#include <list>
#include <string>

#include "pipeline_tool_test.h"
#include "tesk/io/loader.h"

namespace Qorn::mcp::testing {
namespace {

constexpr char kVolume[] = TESK_SOURCE_DIR "/data/volume.nrrd";

// What the host itself says about a file it cannot load.
std::string HostReason(const std::string& path) {
  Qorn::VLoader::LoadSuccess result;
  EXPECT_FALSE(Qorn::VLoader::Load(result, {path}, ""));
  return result.error;
}

using LoadFileTest = PipelineToolTest;

TEST_F(LoadFileTest, LoadsDataIntoANewObject) {
  const VMCPJsonValue reply = Call("load_file", Args({{"path", kVolume}}));
  ASSERT_EQ(reply["success"].asBool(false), true) << reply.dump();
  EXPECT_EQ(reply["object"].asString(""), "volume");
  EXPECT_NE(reply["loader"].asString(""), "");
  const ObjectPtr volume = Find("volume");
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->getSlot("FileName")->getParameter()->getValueAsText({}), kVolume);

  // Every load makes a new object.
  EXPECT_EQ(Call("load_file", Args({{"path", kVolume}}))["object"].asString(""), "volume1");
}

TEST_F(LoadFileTest, PathWithBlanksIsPassedAsGiven) {
  TemporaryDirectory directory;
  const std::string path = directory / "one triangle.obj";
  std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const VMCPJsonValue reply = Call("load_file", Args({{"path", path}}));
  EXPECT_EQ(reply["success"].asBool(false), true) << reply.dump();
  EXPECT_EQ(reply["object"].asString(""), "one triangle");
}

TEST_F(LoadFileTest, FailuresSayWhyTheHostLoadedNothing) {
  TemporaryDirectory directory;
  const std::string truncated = directory / "truncated.nrrd";
  std::ofstream(truncated)
      << "NRRD0004\ntype: float\ndimension: 3\nsizes: 4 4 4\nencoding: raw\n\nabc";
  const std::string scene = directory / "scene.tsk";
  std::ofstream(scene) << "# a scene\n";
  for (const std::string& path :
       {directory / "missing.obj", truncated, scene, directory / "notes.txt",
        directory / "noextension", std::string(" ") + kVolume}) {
    SCOPED_TRACE(path);
    const std::string reason = HostReason(path);
    ASSERT_NE(reason, "");
    EXPECT_THAT(Call("load_file", Args({{"path", path}})),
                PlainFailure("could not load '" + path + "': " + reason));
  }
  for (const VMCPJsonValue& path : {VMCPJsonValue(""), VMCPJsonValue(12), VMCPJsonValue()}) {
    EXPECT_THAT(Call("load_file", Args({{"path", path}})), PlainFailure("missing 'path'"));
  }
  EXPECT_EQ(SceneObjects().size(), 0u);
}

}  // namespace
}  // namespace Qorn::mcp::testing
