// Every tool, every argument, every kind of bad value: each call must come
// back as a tools/call result with content, a failure must say why, and a
// failed call must leave the scene as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "server/starting_scene.h"
#include "tesk/objects/object.h"
#include "tesk/render/rendering_switch.h"
#include "tests/support/rpc_client.h"

namespace Qorn::mcp::testing {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;
using tesk::test::CallTool;
using tesk::test::Parse;

// The tool name and argument text are spliced in raw, unescaped, so bad bytes reach the parser
// exactly as written. Every request uses id 7, which the sweep checks in each reply.
std::string CallText(const std::string& tool, const std::string& arguments_text) {
  return R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments_text + "}}";
}

void RemoveAllObjects() {
  for (const auto& object : Qorn::SceneObjects()) object->remove();
}

// What a client can see of the scene.
std::string SceneSnapshot() {
  // Two dumps joined by a newline. A failed call must leave this text unchanged.
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  return CallTool("list_objects", args).dump() + "\n" + CallTool("describe_scene", args).dump();
}

// The default scene, one data source, "Sphere", and a display module, "Wire".
void BuildScene() {
  // The scene is cleared first so that objects from earlier calls cannot pile up. The ASSERTs
  // return only from this helper, so a failure here is reported but the calling test goes on.
  RemoveAllObjects();
  std::string error;
  ASSERT_TRUE(tesk::server::BuildStartingScene("", error)) << error;
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  args["creator"] = "Sources/SphereMesh";
  args["name"] = "Sphere";
  ASSERT_TRUE(CallTool("create_object", args)["success"].asBool(false));
  args["creator"] = "Display/Wireframe";
  args["name"] = "Wire";
  ASSERT_TRUE(CallTool("create_object", args)["success"].asBool(false));
}

// A call of each tool that the scene above accepts, as JSON text: the sweep
// spoils one argument of it at a time.
struct ToolCase {
  const char* tool;
  const char* valid_arguments;
};

// The set of names must equal what tools/list declares, which the coverage test checks, and there
// are 21 of them. TESK_SOURCE_DIR is joined to the path literal at compile time.
const ToolCase kTools[] = {
    {"list_objects", R"({})"},
    {"describe_scene", R"({"filter":"Sphere","parameters":true,"context":""})"},
    {"describe_object", R"({"object":"Sphere","context":""})"},
    {"set_parameter", R"({"object":"Sphere","parameter":"Segments","value":"12","context":""})"},
    {"trigger_action", R"({"object":"Camera","input":"ResetView","context":""})"},
    {"connect_objects", R"({"source":"Sphere","output":"Mesh","object":"Wire","input":"Mesh","context":""})"},
    {"disconnect_objects", R"({"object":"CameraNavigator","input":"Interaction","context":""})"},
    {"list_creators", R"({"filter":"Mesh","include_experimental":true})"},
    {"create_object", R"({"creator":"Sources/TorusMesh","name":"Torus"})"},
    {"delete_object", R"({"object":"Sphere"})"},
    {"list_display_options", R"({"object":"Sphere","include_experimental":false})"},
    {"display_object", R"({"object":"Sphere","module":"Wireframe","include_experimental":false,"context":""})"},
    {"list_transforms", R"({"object":"Sphere","include_experimental":false})"},
    {"transform_object", R"({"object":"Sphere","operation":"SmoothMesh","context":""})"},
    {"load_file", R"({"path":")" TESK_SOURCE_DIR R"(/data/points.csv"})"},
    {"run_script", R"({"script":"t = new \"Sources/TorusMesh\"","lines":["u = new \"Sources/TorusMesh\""],"directory":"."})"},
    {"save_state", R"({"path":"sweep.tsk"})"},
    {"capture_screenshot",
     R"({"viewer":"MonoViewer","width":16,"height":12,"alpha":false,"depth":true,"depth_format":"png8",)"
     R"("exclude":["Wire"]})"},
    {"send_interaction",
     R"({"event":"press","x":3,"y":4,"posx":0.5,"posy":0.5,"buttons":["left"],"modifiers":["shift"],)"
     R"("interaction_id":1,"text":"a","released_text":"a","wheel":1,"wheel_relative":0.5,"context":""})"},
    {"list_contexts", R"({})"},
    {"mcp_stats", R"({})"},
};

// One spoilt value. Raw text stands in the message exactly as written, so it
// can carry bytes no JSON writer would produce.
struct BadValue {
  const char* what;
  std::string text;  // "" = the argument is left out
};

// The huge string holds 1 << 20 = 1,048,576 'x' bytes between its quotes. The huge array holds
// 100,000 zeros.
std::vector<BadValue> BadValues() {
  std::string huge_string = "\"" + std::string(1 << 20, 'x') + "\"";
  std::string huge_array = "[0";
  for (int i = 1; i < 100000; ++i) huge_array += ",0";
  huge_array += "]";
  return {
      {"missing", ""},
      {"null", "null"},
      {"false", "false"},
      {"zero", "0"},
      {"negative", "-1"},
      {"fraction", "0.5"},
      {"huge number", "1e308"},
      {"empty string", "\"\""},
      {"empty object", "{}"},
      {"empty array", "[]"},
      {"array of strings", R"(["Sphere","MonoViewer"])"},
      {"control bytes", R"("\u0000\u0001\n\t\u001f\u007f")"},
      {"invalid UTF-8", "\"\xff\xfe\xc0\x80\xed\xa0\x80\""},
      {"1 MB string", huge_string},
      {"100,000-element array", huge_array},
  };
}

// The valid arguments with one of them replaced by the bad value's text.
std::string Spoil(const VMCPJsonValue& valid, const std::string& key, const BadValue& bad) {
  // The object text is built by hand so that the bad value goes in raw. Names are escaped by
  // dumping them as string values. The spoilt key comes last, or is left out when the bad text is
  // empty. For example, {"object":"Sphere"} with key "object" and "null" gives {"object":null}.
  std::string text = "{";
  bool first = true;
  auto add = [&](const std::string& name, const std::string& value_text) {
    if (!first) text += ",";
    first = false;
    text += VMCPJsonValue(name).dump() + ":" + value_text;
  };
  for (const auto& [name, value] : valid.asObject())
    if (name != key) add(name, value.dump());
  if (!bad.text.empty()) add(key, bad.text);
  return text + "}";
}

class BadInputSweep : public ::testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's with a unique name. Changing into the new directory makes relative
    // paths such as "sweep.tsk" land there, and TearDown removes the directory.
    char pattern[] = "/tmp/bad_input_sweep.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_EQ(chdir(directory_.c_str()), 0);
    BuildScene();
    scene_ = SceneSnapshot();
  }

  void TearDown() override {
    RemoveAllObjects();
    std::filesystem::remove_all(directory_);
  }

  // The schema's argument names of a tool, from tools/list.
  static std::vector<std::string> ArgumentNames(const std::string& tool) {
    // Names are gathered from every declaration with this tool's name. The result is empty if the
    // tool is not listed.
    const VMCPJsonValue list =
        Parse(HandleJsonRpc(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", Context()));
    std::vector<std::string> names;
    for (const auto& declaration : list["result"]["tools"].asArray()) {
      if (declaration["name"].asString("") != tool) continue;
      for (const auto& [name, schema] : declaration["inputSchema"]["properties"].asObject()) names.push_back(name);
    }
    return names;
  }

  std::string directory_;
  std::string scene_;
};

TEST_P(BadInputSweep, EveryBadArgumentGetsAResultAndAFailureChangesNothing) {
  const ToolCase& c = GetParam();
  const VMCPJsonValue valid = Parse(c.valid_arguments);
  const std::vector<std::string> names = ArgumentNames(c.tool);
  // The sweep starts from a call that works, so a spoilt argument is the
  // only thing wrong with each call.
  const VMCPJsonValue answer = Parse(HandleJsonRpc(CallText(c.tool, valid.dump()), Context()));
  ASSERT_FALSE(answer["result"]["isError"].asBool(false)) << answer.dump().substr(0, 500);
  BuildScene();
  scene_ = SceneSnapshot();

  // The std::set merges schema names with the names used in the valid call, so each key is spoilt
  // once.
  std::set<std::string> keys(names.begin(), names.end());
  for (const auto& [name, value] : valid.asObject()) keys.insert(name);
  // Arguments a tool does not know must not trouble it either.
  keys.insert("unexpected");

  for (const std::string& key : keys) {
    for (const BadValue& bad : BadValues()) {
      SCOPED_TRACE(std::string(c.tool) + " with '" + key + "' " + bad.what);
      // Each reply must keep jsonrpc "2.0" and id 7 and carry a result rather than a protocol
      // error. Its last content item must be text holding a JSON object.
      const std::string reply_text = HandleJsonRpc(CallText(c.tool, Spoil(valid, key, bad)), Context());
      const VMCPJsonValue reply = Parse(reply_text);
      ASSERT_EQ(reply["jsonrpc"].asString(""), "2.0");
      ASSERT_EQ(reply["id"].asInt(0), 7);
      ASSERT_TRUE(reply.has("result")) << reply_text.substr(0, 300);
      const VMCPJsonValue& result = reply["result"];
      ASSERT_FALSE(result["content"].asArray().empty());
      const VMCPJsonValue& text_item = result["content"].asArray().back();
      ASSERT_EQ(text_item["type"].asString(""), "text");
      const VMCPJsonValue answer = Parse(text_item["text"].asString(""));
      ASSERT_EQ(answer.kind(), VMCPJsonValue::Object);

      // With isError set, the answer must give a non-empty reason and the scene must match the
      // snapshot. Without it, an "error" field may appear only if "success" is present and false;
      // a missing "success" counts as true here.
      if (result["isError"].asBool(false)) {
        EXPECT_FALSE(answer["error"].asString("").empty()) << "a failure without a reason: " << answer.dump();
        EXPECT_EQ(SceneSnapshot(), scene_) << "a failed call changed the scene: " << answer.dump().substr(0, 300);
      } else {
        EXPECT_FALSE(answer.has("error") && answer["success"].asBool(true))
            << "an error reported as a success: " << answer.dump().substr(0, 300);
      }
      // A spoilt call that succeeds may still change the scene, so the scene is restored before
      // the next call compares against it.
      if (SceneSnapshot() != scene_) {
        BuildScene();
        scene_ = SceneSnapshot();
      }
    }
  }
}

// Each instance is named after its tool, which is a valid gtest name because tool names use only
// letters and underscores.
INSTANTIATE_TEST_SUITE_P(AllTools, BadInputSweep, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.tool); });

// Listed and swept names must match in both directions, so a new tool cannot go unswept and a
// removed one cannot linger.
TEST(BadInputSweepCoverage, TheSweepCoversEveryToolInTheCatalogue) {
  const VMCPJsonValue list =
      Parse(HandleJsonRpc(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", Context()));
  std::set<std::string> listed;
  for (const auto& declaration : list["result"]["tools"].asArray()) listed.insert(declaration["name"].asString(""));
  std::set<std::string> swept;
  for (const ToolCase& c : kTools) swept.insert(c.tool);
  EXPECT_EQ(swept, listed);
  EXPECT_EQ(swept.size(), 21u);
}

}  // namespace
}  // namespace Qorn::mcp::testing
