// tools/list: the built-in catalogue word for word, schemas a client accepts,
// and the declaration builders that plug-ins use.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mcp/endpoint/tool_catalog.h"
#include "mcp/endpoint/tool_declaration.h"
#include "mcp/tools/run_tool.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tests/endpoint/golden.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

// Sends tools/list with a default, empty params value and returns only the tools array.
VMCPJsonValue ListedTools() { return Request("tools/list", VMCPJsonValue())["result"]["tools"]; }

TEST(ToolCatalogTest, ListsTheBuiltinToolsWordForWord) {
  const VMCPJsonValue listed = ListedTools();
  const VMCPJsonValue expected = Parse(ReadGolden("tools_list.json"));
  // Both sides are checked for size first, so an added or dropped tool fails here rather than as a
  // shifted comparison below.
  ASSERT_EQ(listed.asArray().size(), 21u);
  ASSERT_EQ(expected.asArray().size(), 21u);
  for (size_t i = 0; i < 21; ++i) {
    const VMCPJsonValue& tool = listed.asArray()[i];
    SCOPED_TRACE(tool["name"].asString("?"));
    // Comparing one entry at a time lets the trace name the tool whose text differs.
    EXPECT_EQ(tool.dump(), expected.asArray()[i].dump());
  }
}

// Clients decide from the hints whether to ask before a call: every tool
// carries them, and no hint contradicts another.
TEST(ToolCatalogTest, EveryBuiltinToolHasATitleAndConsistentHints) {
  // Only these tools may claim destructiveHint, and each of them must claim it. The same rule
  // holds for openWorldHint and the file-system set; run_script and save_state are in both sets.
  const std::set<std::string> kDestructive = {"delete_object", "disconnect_objects", "run_script",
                                              "save_state"};
  const std::set<std::string> kFileSystem = {"load_file", "run_script", "save_state"};
  // The catalogue is read directly rather than through tools/list.
  const VMCPJsonValue catalog = BuiltinToolCatalog();
  for (const VMCPJsonValue& tool : catalog.asArray()) {
    const std::string name = tool["name"].asString("");
    SCOPED_TRACE(name);
    const VMCPJsonValue& hints = tool["annotations"];
    EXPECT_FALSE(tool["title"].asString("").empty());
    // The "-" fallback makes a missing title on both sides fail, instead of comparing "" with "".
    EXPECT_EQ(hints["title"].asString(""), tool["title"].asString("-"));
    for (const char* hint : {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}) {
      // A hint must be a real JSON bool; a missing hint would otherwise pass silently through
      // asBool's default.
      EXPECT_EQ(hints[hint].kind(), VMCPJsonValue::Bool) << hint;
    }
    EXPECT_EQ(hints["destructiveHint"].asBool(false), kDestructive.count(name) == 1);
    EXPECT_EQ(hints["openWorldHint"].asBool(false), kFileSystem.count(name) == 1);
    // A read-only tool must also be idempotent and not destructive. Defaulting destructiveHint to
    // true makes a missing value fail this check.
    if (hints["readOnlyHint"].asBool(false)) {
      EXPECT_TRUE(hints["idempotentHint"].asBool(false));
      EXPECT_FALSE(hints["destructiveHint"].asBool(true));
    }
  }
}

// Every listed built-in tool reaches its own code: called with arguments that
// tell the tools apart (an existing mesh, the next argument missing), each
// gives the answer only it gives, so two entries that ran each other's code,
// or a tool that ran none, fail here.
using ToolDispatchTest = SceneTest;

TEST_F(ToolDispatchTest, EveryListedToolRunsItsOwnCode) {
  Qorn::RegisterBuiltinCreators();  // stays registered for the life of the process, as elsewhere
  // The torus is made through the tool rather than Add, so TearDown does not know it. The
  // delete_object case at the end removes it.
  ASSERT_TRUE(CallTool("create_object", Parse(R"({"creator":"Sources/TorusMesh","name":"Torus"})"))["success"].asBool(false));
  const VMCPJsonValue on_torus = Parse(R"({"object":"Torus"})");
  const VMCPJsonValue none = VMCPJsonValue::MakeObject();
  // Each expected error text is specific to its tool. For example, set_parameter and
  // trigger_action both get an existing object with an empty name, yet their errors differ.
  const struct {
    const char* tool;
    VMCPJsonValue args;
    const char* error;   // the failure it gives, or nullptr for a success
    const char* member;  // with a success: a member its reply holds
    // With a success: members it must not hold, which the replies of the
    // other tools that hold member do.
    std::vector<std::string> absent = {};
  } kCases[] = {
      {"list_creators", none, nullptr, "categories"},
      {"create_object", none, "missing 'creator'", nullptr},
      {"load_file", none, "missing 'path'", nullptr},
      {"describe_object", on_torus, nullptr, "does"},
      {"describe_scene", none, nullptr, "objects", {"connections"}},
      {"list_objects", none, nullptr, "connections"},
      {"send_interaction", none, "'event' is required: move, press, release, wheel or key", nullptr},
      {"list_contexts", none, nullptr, "default_context"},
      {"mcp_stats", none, nullptr, "by_method"},
      {"set_parameter", on_torus,
       "could not set '' on 'Torus': no such parameter - check the exact name with describe_object", nullptr},
      {"trigger_action", on_torus, "'Torus' has no input '' - check the exact name with describe_object", nullptr},
      {"connect_objects", on_torus, "unknown source object ''", nullptr},
      {"disconnect_objects", on_torus, "missing 'input' (the slot to disconnect)", nullptr},
      {"display_object", on_torus, nullptr, "choose_module"},
      {"list_display_options", on_torus, nullptr, "options", {"choose_module"}},
      {"transform_object", on_torus, "missing 'operation'", nullptr},
      {"list_transforms", on_torus, nullptr, "transforms"},
      {"run_script", none, "missing 'script' (the .tsk script text to run)", nullptr},
      {"save_state", none, nullptr, "formats"},
      {"capture_screenshot", Parse(R"({"depth":true,"depth_format":"PNG8"})"),
       "unknown depth_format 'PNG8' - expected 'png8' or 'png16'", nullptr},
      // Last: it takes the mesh away.
      {"delete_object", on_torus, nullptr, "object", {"count", "options"}},
  };
  std::set<std::string> covered;
  // Cases run in order on one shared scene. delete_object must stay last, or later cases naming
  // "Torus" would fail on a missing object.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tool);
    covered.insert(c.tool);
    // RunTool gives the tool's own reply object, with no tools/call content wrapping, so members
    // can be read directly.
    const VMCPJsonValue reply = RunTool(c.tool, c.args, Context());
    if (c.error) {
      EXPECT_EQ(reply["error"].asString(""), c.error) << reply.dump();
    } else {
      EXPECT_TRUE(reply.has(c.member)) << reply.dump();
      // The absent members tell apart tools whose replies share a member. For example,
      // describe_scene holds "objects" but not "connections", which list_objects holds.
      for (const std::string& member : c.absent) EXPECT_FALSE(reply.has(member)) << member << ": " << reply.dump();
      EXPECT_FALSE(reply.has("error")) << reply.dump();
    }
  }
  std::set<std::string> listed;
  const VMCPJsonValue tools = ListedTools();
  for (const VMCPJsonValue& tool : tools.asArray()) listed.insert(tool["name"].asString(""));
  // Set equality fails both ways: a listed tool with no case, or a case whose tool is not listed.
  EXPECT_EQ(covered, listed) << "every listed tool has its case";
}

TEST(ToolCatalogTest, ResultHoldsOnlyTheToolsWithoutCursor) {
  const VMCPJsonValue result =
      Request("tools/list", Parse(R"({"cursor":"abc"})"))["result"];
  // A cursor is ignored, and no cursor for a next page is added.
  EXPECT_EQ(result.asObject().size(), 1u);
  EXPECT_TRUE(result.has("tools"));
}

// What a client's schema check needs: root type object, a properties object,
// "required" naming declared properties only and never empty, and each
// property of a known type with a description.
TEST(ToolCatalogTest, EverySchemaIsAValidObjectSchema) {
  // Only these five property types pass; "object" is not among them.
  const std::set<std::string> known_types = {"string", "boolean", "integer", "number", "array"};
  std::set<std::string> names;
  const VMCPJsonValue listed = ListedTools();
  for (const VMCPJsonValue& tool : listed.asArray()) {
    const std::string name = tool["name"].asString("");
    SCOPED_TRACE(name);
    // insert reports false for a name already seen, which flags a tool listed twice.
    EXPECT_TRUE(names.insert(name).second) << "listed twice";
    std::vector<std::string> keys;
    for (const auto& [key, value] : tool.asObject()) keys.push_back(key);
    // The keys come out in sorted order, so this exact list also rules out any extra or missing
    // top-level member.
    EXPECT_EQ(keys, (std::vector<std::string>{"annotations", "description", "inputSchema", "name", "title"}));
    EXPECT_FALSE(tool["description"].asString("").empty());
    const VMCPJsonValue& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"].asString(""), "object");
    ASSERT_EQ(schema["properties"].kind(), VMCPJsonValue::Object);
    for (const auto& [property, entry] : schema["properties"].asObject()) {
      SCOPED_TRACE(property);
      EXPECT_EQ(known_types.count(entry["type"].asString("")), 1u);
      EXPECT_EQ(entry["description"].kind(), VMCPJsonValue::String);
      if (entry["type"].asString("") == "array") {
        // Every array property must take strings, in the form StringArrayProp builds.
        EXPECT_EQ(entry["items"].dump(), R"({"description":"","type":"string"})");
      }
    }
    // A schema without "required" passes. One that has it must list at least one property, and
    // only declared ones.
    if (!schema.has("required")) continue;
    ASSERT_EQ(schema["required"].kind(), VMCPJsonValue::Array);
    EXPECT_FALSE(schema["required"].asArray().empty());
    for (const VMCPJsonValue& required : schema["required"].asArray()) {
      EXPECT_TRUE(schema["properties"].has(required.asString(""))) << required.dump();
    }
  }
}

TEST(ToolCatalogTest, RequiredArgumentsAndContext) {
  struct {
    const char* tool;
    // Compared as dumped text, so the names must also appear in the order shown.
    const char* required;  // "" when the schema has no "required"
    bool context;
  } cases[] = {
      {"list_creators", "", false},
      {"list_objects", "", false},
      {"list_contexts", "", false},
      {"mcp_stats", "", false},
      {"capture_screenshot", "", false},
      {"set_parameter", R"(["object","parameter","value"])", true},
      {"connect_objects", R"(["object","input","source"])", true},
      {"transform_object", R"(["object","operation"])", true},
      {"trigger_action", R"(["object","input"])", true},
      {"disconnect_objects", R"(["object","input"])", true},
      {"send_interaction", R"(["event"])", true},
      {"list_display_options", R"(["object"])", false},
  };
  const VMCPJsonValue listed = ListedTools();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    VMCPJsonValue schema;
    // The last match wins. A tool that is not listed leaves schema at its default kind, and the
    // assert below stops that case.
    for (const VMCPJsonValue& tool : listed.asArray()) {
      if (tool["name"].asString("") == c.tool) schema = tool["inputSchema"];
    }
    ASSERT_EQ(schema.kind(), VMCPJsonValue::Object);
    // An absent "required" and the expected "" compare equal.
    EXPECT_EQ(schema.has("required") ? schema["required"].dump() : "", c.required);
    EXPECT_EQ(schema["properties"].has("context"), c.context);
    if (c.context) {
      // Every tool that takes a context must declare it exactly as ContextProp builds it.
      EXPECT_EQ(schema["properties"]["context"].dump(), ContextProp().dump());
    }
  }
}

// An empty required list gives no "required" member at all. "required" keeps the order given (b
// before a), while the properties dump by key (a before b).
TEST(ToolCatalogTest, DeclarationBuilders) {
  struct {
    VMCPJsonValue built;
    const char* text;
  } cases[] = {
      {DeclareTool("t", "d", VMCPJsonValue::MakeObject(), {}),
       R"({"description":"d","inputSchema":{"properties":{},"type":"object"},"name":"t"})"},
      {DeclareTool("t", "d", Object({{"b", BoolProp("x")}, {"a", IntProp("y")}}), {"b", "a"}),
       R"({"description":"d","inputSchema":{"properties":{"a":{"description":"y","type":"integer"},)"
       R"("b":{"description":"x","type":"boolean"}},"required":["b","a"],"type":"object"},"name":"t"})"},
      {StringProp("s"), R"({"description":"s","type":"string"})"},
      {NumberProp(""), R"({"description":"","type":"number"})"},
      {StringArrayProp("list"),
       R"({"description":"list","items":{"description":"","type":"string"},"type":"array"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.built.dump(), c.text);
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
