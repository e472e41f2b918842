// The five read-only tesk:// resources.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/rpc_client.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

TEST(ResourcesTest, ListsTheFiveResourcesInOrder) {
  // The cursor is ignored: the result holds only "resources" and no cursor for a next page.
  const VMCPJsonValue result = Request("resources/list", Parse(R"({"cursor":"x"})"))["result"];
  EXPECT_EQ(result.asObject().size(), 1u);
  const auto& resources = result["resources"].asArray();
  const char* uris[] = {"tesk://scene", "tesk://objects", "tesk://creators", "tesk://contexts",
                        "tesk://mcp-stats"};
  const char* names[] = {"Current scene", "Scene topology", "Creator categories",
                         "Viewer contexts", "MCP request statistics"};
  ASSERT_EQ(resources.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(uris[i]);
    EXPECT_EQ(resources[i]["uri"].asString(""), uris[i]);
    EXPECT_EQ(resources[i]["name"].asString(""), names[i]);
    EXPECT_EQ(resources[i]["mimeType"].asString(""), "application/json");
    EXPECT_FALSE(resources[i]["description"].asString("").empty());
    // Each entry has exactly four members: uri, name, mimeType and description.
    EXPECT_EQ(resources[i].asObject().size(), 4u);
  }
  // Only this description is fixed word for word. The others only have to be non-empty.
  EXPECT_EQ(resources[1]["description"].asString(""),
            "Every object and how they are connected, without parameter values - list_objects' "
            "output. Cheaper than tesk://scene for a large scene.");
}

// Matching is exact, so a changed case, a trailing slash or a query each makes a URI unknown. A
// non-string uri, a missing uri and null params all show as an empty name inside the quotes.
TEST(ResourcesTest, UnknownUrisAreInvalidParams) {
  struct {
    const char* params;
    const char* message;
  } cases[] = {
      {R"({"uri":"TESK://scene"})", "unknown resource 'TESK://scene' - see resources/list"},
      {R"({"uri":"tesk://scene/"})", "unknown resource 'tesk://scene/' - see resources/list"},
      {R"({"uri":"tesk://scene?x=1"})", "unknown resource 'tesk://scene?x=1' - see resources/list"},
      {R"({"uri":7})", "unknown resource '' - see resources/list"},
      {"{}", "unknown resource '' - see resources/list"},
      {"null", "unknown resource '' - see resources/list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const VMCPJsonValue reply = Request("resources/read", Parse(c.params));
    // An error reply must not also hold a result.
    EXPECT_FALSE(reply.has("result"));
    EXPECT_EQ(reply["error"]["code"].asInt(0), -32602);
    EXPECT_EQ(reply["error"]["message"].asString(""), c.message);
    // Request sends id 1 each time, and the error reply still echoes it.
    EXPECT_EQ(reply["id"].asInt(0), 1);
  }
}

// Each resource is its tool's whole reply to a call without arguments, in the
// caller's context.
TEST(ResourcesTest, ReadGivesTheToolReplyToNoArguments) {
  struct {
    const char* uri;
    const char* tool;
  } cases[] = {
      {"tesk://scene", "describe_scene"},
      {"tesk://objects", "list_objects"},
      {"tesk://creators", "list_creators"},
      {"tesk://contexts", "list_contexts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const VMCPJsonValue result =
        Request("resources/read", Object({{"uri", c.uri}}))["result"];
    const auto& contents = result["contents"].asArray();
    ASSERT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[0].asObject().size(), 3u);
    EXPECT_EQ(contents[0]["uri"].asString(""), c.uri);
    EXPECT_EQ(contents[0]["mimeType"].asString(""), "application/json");
    // The resource text is itself JSON and is parsed back into the tool's reply object.
    const VMCPJsonValue reply = Parse(contents[0]["text"].asString(""));
    EXPECT_TRUE(reply["success"].asBool(false)) << reply.dump();
    // Both sides are compared as dumped text with the same default context, so the resource must
    // match the direct tool reply member for member.
    EXPECT_EQ(reply.dump(), CallTool(c.tool, VMCPJsonValue::MakeObject()).dump());
  }
}

// mcp-stats is tested on its own because reading it changes the very counts it reports.
TEST(ResourcesTest, ReadRunsTheToolAndIsCountedAsARead) {
  const VMCPJsonValue before = CallTool("mcp_stats", VMCPJsonValue::MakeObject());
  // The stats inside the text were taken while the read ran, which is after the read was counted.
  const VMCPJsonValue result = Request("resources/read", Parse(R"({"uri":"tesk://mcp-stats"})"))["result"];
  const auto& contents = result["contents"].asArray();
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0]["uri"].asString(""), "tesk://mcp-stats");
  EXPECT_EQ(contents[0]["mimeType"].asString(""), "application/json");
  const VMCPJsonValue stats = Parse(contents[0]["text"].asString(""));
  EXPECT_TRUE(stats["success"].asBool(false));
  // The read itself was recorded before its tool ran, as a read and not as a tool call.
  EXPECT_EQ(stats["by_method"]["resources/read"].asInt(0),
            before["by_method"]["resources/read"].asInt(0) + 1);
  // by_tool must match the snapshot exactly, so resources/read adds nothing to the tool counts.
  EXPECT_EQ(stats["by_tool"].dump(), before["by_tool"].dump());
}

}  // namespace
}  // namespace Qorn::mcp::testing
