// A whole pipeline built only through tools/call on a running tesk-mcp:
// load a volume, turn it into an isosurface, display it, set a per-viewer
// value, save the scene; then a fresh tesk-mcp started with the saved file
// describes the same scene.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/json/json_value.h"
#include "pipeline_tool_test.h"
#include "tests/support/stdio_server.h"

namespace Qorn::mcp::testing {
namespace {

// Path to the volume that load_file reads, fixed at build time from TESK_SOURCE_DIR.
constexpr char kVolume[] = TESK_SOURCE_DIR "/data/volume.nrrd";

using tesk::test::StdioServer;

// Each server process needs this handshake before any tools/call. Callers only check that "result"
// is an object, so a reply holding "error" instead fails the assertion.
VMCPJsonValue Initialize(StdioServer& server) {
  return server.Request(
      "initialize", Args({{"protocolVersion", "2025-06-18"},
                          {"capabilities", VMCPJsonValue::MakeObject()},
                          {"clientInfo", Args({{"name", "pipeline_test"}, {"version", "1"}})}}));
}

// A reply with no "success" field, or one that is not a boolean, counts as a failure because the
// default is false.
bool Succeeded(const VMCPJsonValue& reply) { return reply["success"].asBool(false); }

// Collects the string under key from every entry of an array. An entry without it adds "", so the
// result always has one name per entry.
std::vector<std::string> Names(const VMCPJsonValue& entries, const std::string& key) {
  std::vector<std::string> names;
  for (const VMCPJsonValue& entry : entries.asArray()) names.push_back(entry[key].asString(""));
  return names;
}

// Plain linear search. Order and duplicates do not matter here.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& each : names)
    if (each == name) return true;
  return false;
}

// Each step's reply hands the next step its handle. load_file's "object" names the volume,
// transform_object's names the surface, and the second display_object's names the display. An
// empty handle from a failed step would spoil every later call, so each step asserts success
// first.
TEST(PipelineTest, SavedPipelineReplaysIntoAFreshServer) {
  TemporaryDirectory directory;
  const std::string scene = directory / "pipeline.tsk";
  // The same viewer context is used for describe_scene on both servers, so the per-viewer colour
  // is compared as well as the global view.
  const VMCPJsonValue in_viewer = Args({{"context", "MonoViewer"}});

  // Each server writes its own log inside the temporary directory, so both logs are removed with
  // it when the test ends.
  StdioServer built({"--no-journal"}, directory / "built.log");
  ASSERT_TRUE(built.started());
  ASSERT_EQ(Initialize(built)["result"].kind(), VMCPJsonValue::Object);

  const VMCPJsonValue loaded = built.Call("load_file", Args({{"path", kVolume}}));
  ASSERT_TRUE(Succeeded(loaded)) << loaded.dump();
  const std::string volume = loaded["object"].asString("");

  // Checking that Isosurface is offered before using it makes a missing transform fail here, with
  // the whole listing dumped.
  const VMCPJsonValue transforms = built.Call("list_transforms", Args({{"object", volume}}));
  ASSERT_TRUE(Contains(Names(transforms["transforms"], "operation"), "Isosurface"))
      << transforms.dump();

  const VMCPJsonValue surface_reply =
      built.Call("transform_object", Args({{"object", volume}, {"operation", "Isosurface"}}));
  ASSERT_TRUE(Succeeded(surface_reply)) << surface_reply.dump();
  const std::string surface = surface_reply["object"].asString("");
  EXPECT_EQ(surface_reply["from"].asString(""), volume);

  // Without a module, display_object only offers candidates and sets "choose_module". The second
  // call names ShadedSurface and actually displays the surface.
  const VMCPJsonValue candidates = built.Call("display_object", Args({{"object", surface}}));
  EXPECT_EQ(candidates["choose_module"].asBool(false), true) << candidates.dump();
  ASSERT_TRUE(Contains(Names(candidates["options"], "module"), "ShadedSurface"))
      << candidates.dump();

  const VMCPJsonValue shown =
      built.Call("display_object", Args({{"object", surface}, {"module", "ShadedSurface"}}));
  ASSERT_TRUE(Succeeded(shown)) << shown.dump();
  const std::string display = shown["object"].asString("");
  EXPECT_EQ(shown["connected_to"].asString(""), surface);

  // Color is given a context, so it is stored for MonoViewer only. The Isovalue set below has no
  // context and applies to every viewer.
  const VMCPJsonValue set = built.Call("set_parameter", Args({{"object", display},
                                                              {"parameter", "Color"},
                                                              {"value", "1 0.25 0"},
                                                              {"context", "MonoViewer"}}));
  ASSERT_TRUE(Succeeded(set)) << set.dump();
  ASSERT_TRUE(Succeeded(built.Call(
      "set_parameter", Args({{"object", surface}, {"parameter", "Isovalue"}, {"value", "0.3"}}))));

  // The saved path is later passed to the fresh server on its command line.
  const VMCPJsonValue saved = built.Call("save_state", Args({{"path", scene}}));
  ASSERT_TRUE(Succeeded(saved)) << saved.dump();
  EXPECT_EQ(saved["format"].asString(""), "tsk");

  // Both descriptions are taken from the first server after saving. They are the exact texts the
  // replayed server must reproduce.
  const VMCPJsonValue built_scene = built.Call("describe_scene", in_viewer);
  const VMCPJsonValue built_global = built.Call("describe_scene", Args({}));
  ASSERT_TRUE(Succeeded(built_scene)) << built_scene.dump();
  // The per-viewer colour is what tells the two contexts apart.
  EXPECT_NE(built_scene.dump(), built_global.dump());

  // A new process loads the saved file at start-up. Matching whole dumps means every handle,
  // parameter and per-viewer value must come back identical.
  StdioServer replayed({"--no-journal", scene}, directory / "replayed.log");
  ASSERT_TRUE(replayed.started());
  ASSERT_EQ(Initialize(replayed)["result"].kind(), VMCPJsonValue::Object);
  EXPECT_EQ(replayed.Call("describe_scene", in_viewer).dump(), built_scene.dump());
  EXPECT_EQ(replayed.Call("describe_scene", Args({})).dump(), built_global.dump());
}

}  // namespace
}  // namespace Qorn::mcp::testing
