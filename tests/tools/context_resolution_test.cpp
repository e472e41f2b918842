// The 'context' argument: which value context a tool acts through, and the
// order in which RunTool resolves it.

#include <gtest/gtest.h>

#include <string>

#include "mcp/tools/context_resolution.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/run_tool.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_provider.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

constexpr const char* kNoSuchContext =
    "no such context '%s' - call list_contexts to see which ones exist.";

std::string NoSuchContext(const std::string& name) {
  std::string text = kNoSuchContext;
  return text.replace(text.find("%s"), 2, name);
}

using ContextResolutionTest = SceneTest;

TEST_F(ContextResolutionTest, ResolvesNamesToLivePools) {
  const Context viewer = AddContext("cr_viewer");
  const Context caller = AddContext("cr_caller");
  struct {
    const char* args;
    const Context* expected;  // null: the call fails
    std::string error;
  } cases[] = {
      {"{}", &caller, ""},
      {R"({"context":""})", &caller, ""},
      {R"({"context":3})", &caller, ""},
      {R"({"context":null})", &caller, ""},
      {"7", &caller, ""},
      {R"({"context":"cr_viewer"})", &viewer, ""},
      {R"({"context":"CR_VIEWER"})", nullptr, NoSuchContext("CR_VIEWER")},
      {R"j({"context":"(global)"})j", nullptr, NoSuchContext("(global)")},
      {R"({"context":"cr_viewer "})", nullptr, NoSuchContext("cr_viewer ")},
  };
  for (const Context& from : {caller, Context()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args);
      Context resolved = viewer;
      const VMCPJsonValue error = ResolveContextArgument(Parse(c.args), from, resolved);
      if (c.expected) {
        EXPECT_EQ(error.kind(), VMCPJsonValue::Null);
        EXPECT_EQ(resolved.get(), c.expected == &caller ? from.get() : c.expected->get());
      } else {
        EXPECT_EQ(error.dump(), VMCPJsonValue(Object({{"success", false}, {"error", c.error}})).dump());
        EXPECT_EQ(resolved.get(), from.get());
      }
    }
  }
}

TEST_F(ContextResolutionTest, ADestroyedPoolIsNoLongerFound) {
  Context pool = Qorn::ValuePool::create("cr_short_lived");
  pool.reset();
  Context resolved;
  EXPECT_EQ(ResolveContextArgument(Parse(R"({"context":"cr_short_lived"})"), Context(), resolved)["error"]
                .asString(""),
            NoSuchContext("cr_short_lived"));
}

TEST_F(ContextResolutionTest, ProvidersGetTheResolvedContext) {
  const Context viewer = AddContext("cr_provider_viewer");
  const Context caller = AddContext("cr_provider_caller");
  auto provider = MakeProvider({"probe"}, Answer("a"));
  VMCPRegistry::Register("a", provider);

  CallTool("probe", Parse(R"({"context":"cr_provider_viewer"})"), caller);
  EXPECT_EQ(provider->last_context.load(), viewer.get());
  CallTool("probe", VMCPJsonValue::MakeObject(), caller);
  EXPECT_EQ(provider->last_context.load(), caller.get());

  // Resolution comes first: a bad context fails even a call the provider would take.
  const VMCPJsonValue result = CallResult("probe", Parse(R"({"context":"cr_nowhere"})"), caller);
  EXPECT_TRUE(result["isError"].asBool(false));
  EXPECT_EQ(provider->calls, 2);
  VMCPRegistry::Unregister("a");
}

TEST_F(ContextResolutionTest, BadContextOutranksUnknownTool) {
  EXPECT_EQ(RunTool("no_such_tool", Parse(R"({"context":"cr_nowhere"})"), Context())["error"].asString(""),
            NoSuchContext("cr_nowhere"));
  EXPECT_EQ(RunTool("no_such_tool", Parse(R"({"context":""})"), Context())["error"].asString(""),
            "unknown tool 'no_such_tool'");
}

TEST_F(ContextResolutionTest, OnlyToolsActingThroughAContextResolveIt) {
  const VMCPJsonValue bad_context = Parse(R"({"context":"cr_nowhere"})");
  const std::string error = NoSuchContext("cr_nowhere");
  for (const char* tool : {"list_creators", "create_object", "delete_object", "load_file", "list_objects",
                           "list_display_options", "list_transforms", "capture_screenshot",
                           "list_contexts", "mcp_stats", "run_script", "save_state"}) {
    SCOPED_TRACE(tool);
    EXPECT_NE(RunTool(tool, bad_context, Context())["error"].asString(""), error);
  }
  for (const char* tool : {"describe_object", "describe_scene", "set_parameter", "trigger_action",
                           "connect_objects", "display_object", "transform_object",
                           "disconnect_objects", "send_interaction"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(RunTool(tool, bad_context, Context()).dump(), ErrorReply(error).dump());
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
