// The example plug-in, loaded the way a host loads one: dlopen, its load
// entry point, then its tool through the endpoint; unloaded again after.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "mcp/tools/handles.h"
#include "tesk/objects/creator.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

class ExamplePluginTest : public SceneTest {
 protected:
  void SetUp() override {
    // TESK_EXAMPLE_PLUGIN is the library path passed to dlopen. RTLD_NOW resolves every symbol at
    // load time, so an unresolved symbol fails here instead of during a later call. RTLD_LOCAL
    // keeps the library's symbols out of the global lookup.
    library_ = dlopen(TESK_EXAMPLE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    load_ = reinterpret_cast<int (*)()>(dlsym(library_, "tesk_plugin_load"));
    unload_ = reinterpret_cast<void (*)()>(dlsym(library_, "tesk_plugin_unload"));
    ASSERT_NE(load_, nullptr);
    ASSERT_NE(unload_, nullptr);
    // The load entry point must return 0 before any test runs. It is what makes the plug-in's tool
    // visible to the endpoint.
    ASSERT_EQ(load_(), 0);
  }

  // The guards cover a SetUp that stopped partway. unload_ runs before dlclose because its code
  // lives in the library, and the scene is torn down only after the plug-in is gone.
  void TearDown() override {
    if (unload_) unload_();
    if (library_) dlclose(library_);
    SceneTest::TearDown();
  }

  // Registers a creator and makes count objects with it.
  void AddOfKind(const std::string& identifier, int count) {
    Qorn::CreatorInfo info;
    // Each kind gets its own creator, named "Example/" plus the identifier. The test expects every
    // create call to succeed.
    info.name = "Example/" + identifier;
    info.identifier = identifier;
    info.category = "Example";
    auto creator = KeepCreator(Qorn::RegisterObjectCreator<PlainObject>(info));
    for (int i = 0; i < count; ++i) EXPECT_TRUE(creator->create({identifier, {}}));
  }

  // These are protected so that tests can unload and reload the plug-in. The library handle stays
  // private.
  int (*load_)() = nullptr;
  void (*unload_)() = nullptr;

 private:
  void* library_ = nullptr;
};

TEST_F(ExamplePluginTest, IsListedAfterTheBuiltinTools) {
  const VMCPJsonValue listed = Request("tools/list", VMCPJsonValue())["result"]["tools"];
  const auto& tools = listed.asArray();
  // The listing has the 21 built-in tools plus exactly one plug-in tool, which sits at index 21.
  ASSERT_EQ(tools.size(), 22u);
  EXPECT_EQ(tools[21]["name"].asString(""), "count_objects_by_type");
  EXPECT_EQ(tools[21]["inputSchema"]["properties"]["filter"]["type"].asString(""), "string");
  EXPECT_EQ(tools[21]["title"].asString(""), "Count objects by type");
  // The annotations are compared as a compact dump, which orders the keys alphabetically.
  EXPECT_EQ(tools[21]["annotations"].dump(),
            R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,)"
            R"("readOnlyHint":true,"title":"Count objects by type"})");
}

TEST_F(ExamplePluginTest, CountsSceneObjectsPerCreator) {
  AddOfKind("ExampleSphere", 3);
  AddOfKind("ExampleViewer", 1);
  AddOfKind("ExampleSlice", 3);
  // This object has no creator of its own, so the plug-in groups it under "(no creator)".
  Add("ex_without_creator");

  struct {
    const char* filter;
    const char* types;  // "kind:count" in reply order
    int total;
  } cases[] = {
      {"example", "ExampleSlice:3 ExampleSphere:3 ExampleViewer:1", 7},
      {"VIEWER", "ExampleViewer:1", 1},
      {"(no creator)", "(no creator):1", 1},
      {"nothing-like-this", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const VMCPJsonValue reply = CallTool("count_objects_by_type", Object({{"filter", c.filter}}));
    ASSERT_TRUE(reply["success"].asBool(false)) << reply.dump();
    std::string types;
    for (const VMCPJsonValue& entry : reply["types"].asArray()) {
      if (!types.empty()) types += " ";
      types += entry["type"].asString("") + ":" + std::to_string(entry["count"].asInt(-1));
      // Each type's "objects" array holds one entry per counted object.
      EXPECT_EQ(entry["objects"].asArray().size(), static_cast<size_t>(entry["count"].asInt(-1)));
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(reply["total"].asInt(-1), c.total);
    // The reply carries a non-empty "note" even when nothing matched.
    EXPECT_FALSE(reply["note"].asString("").empty());
  }
}

TEST_F(ExamplePluginTest, HandsOutHandlesThatFindTheObjects) {
  AddOfKind("ExampleProbe", 2);
  // The lowercase filter still selects ExampleProbe. Each object entry is a handle string that
  // FindObject must resolve.
  const VMCPJsonValue reply = CallTool("count_objects_by_type", Object({{"filter", "exampleprobe"}}));
  ASSERT_EQ(reply["types"].asArray().size(), 1u);
  for (const VMCPJsonValue& handle : reply["types"].asArray()[0]["objects"].asArray()) {
    EXPECT_TRUE(FindObject(handle.asString(""))) << handle.dump();
  }
}

TEST_F(ExamplePluginTest, UnloadRemovesTheTool) {
  // Unloading removes the tool at once. Loading again restores it, and TearDown then unloads it a
  // final time.
  unload_();
  EXPECT_EQ(CallTool("count_objects_by_type", VMCPJsonValue::MakeObject())["error"].asString(""),
            "unknown tool 'count_objects_by_type'");
  ASSERT_EQ(load_(), 0);
  EXPECT_TRUE(CallTool("count_objects_by_type", VMCPJsonValue::MakeObject())["success"].asBool(false));
}

}  // namespace
}  // namespace Qorn::mcp::testing
