// The 'context' argument: which value context a tool acts through, and the
// order in which RunTool resolves it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mcp/tools/context_resolution.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/run_tool.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/objects/scheduler.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_provider.h"
#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

// Tests how a 'context' argument picks the value context a tool acts through, and where RunTool
// checks it. ResolveContextArgument is called directly first: a string argument must exactly name
// a live pool, while a missing, empty or non-string argument, or a body that is not an object,
// falls back to the calling context. RunTool and CallTool are then checked: providers receive the
// resolved context, and a bad name fails before the unknown-tool check and before any provider
// runs, except for tools dispatched ahead of resolution. BadContextTest snapshots a built scene to
// show that a refused call changes nothing. NoSuchContext fills the single %s of this template.
constexpr const char* kNoSuchContext =
    "no such context '%s' - call list_contexts to see which ones exist.";

// The first "%s" is replaced by the name exactly as given, so NoSuchContext("cr_viewer ") keeps
// the trailing blank inside the quotes.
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
  // Each case runs from a named caller and from the global (null) Context, so a fallback is
  // checked against both kinds of caller.
  for (const Context& from : {caller, Context()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args);
      // resolved is preset to viewer, so each case shows the out-parameter being overwritten: with
      // the fallback context on success, and with `from` on failure.
      Context resolved = viewer;
      const VMCPJsonValue error = ResolveContextArgument(Parse(c.args), from, resolved);
      if (c.expected) {
        EXPECT_EQ(error.kind(), VMCPJsonValue::Null);
        // &caller marks "the calling context", so with from = Context() a "{}" argument must leave
        // resolved null and not pointing at caller.
        EXPECT_EQ(resolved.get(), c.expected == &caller ? from.get() : c.expected->get());
      } else {
        // Both replies are compared by dump, so the failure must hold exactly success=false and
        // the filled-in error, and nothing more.
        EXPECT_EQ(error.dump(), VMCPJsonValue(Object({{"success", false}, {"error", c.error}})).dump());
        EXPECT_EQ(resolved.get(), from.get());
      }
    }
  }
}

// Once the test's only handle to the pool is reset, the name no longer resolves, so lookup reaches
// only pools that are still alive.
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

  // The provider records the context it was handed in last_context, so a named context must
  // replace the caller's.
  CallTool("probe", Parse(R"({"context":"cr_provider_viewer"})"), caller);
  EXPECT_EQ(provider->last_context.load(), viewer.get());
  CallTool("probe", VMCPJsonValue::MakeObject(), caller);
  EXPECT_EQ(provider->last_context.load(), caller.get());

  // Resolution comes first: a bad context fails even a call the provider would take.
  const VMCPJsonValue result = CallResult("probe", Parse(R"({"context":"cr_nowhere"})"), caller);
  EXPECT_TRUE(result["isError"].asBool(false));
  // Still 2: the third call was refused before the provider ran, even though the provider accepts
  // "probe".
  EXPECT_EQ(provider->calls, 2);
  // Unregistered so that tests run later do not find the provider under "a".
  VMCPRegistry::Unregister("a");
}

TEST_F(ContextResolutionTest, BadContextOutranksUnknownTool) {
  // The context check runs before the tool lookup, so an unknown tool with a bad context reports
  // the context.
  EXPECT_EQ(RunTool("no_such_tool", Parse(R"({"context":"cr_nowhere"})"), Context())["error"].asString(""),
            NoSuchContext("cr_nowhere"));
  // An empty context falls back to the caller, so the tool lookup is reached and reports the
  // unknown tool.
  EXPECT_EQ(RunTool("no_such_tool", Parse(R"({"context":""})"), Context())["error"].asString(""),
            "unknown tool 'no_such_tool'");
}

TEST_F(ContextResolutionTest, ToolsDispatchedBeforeResolutionIgnoreABadContext) {
  const VMCPJsonValue bad_context = Parse(R"({"context":"cr_nowhere"})");
  const std::string error = NoSuchContext("cr_nowhere");
  for (const char* tool : {"list_creators", "create_object", "delete_object", "load_file", "list_objects",
                           "list_display_options", "list_transforms", "capture_screenshot",
                           "list_contexts", "mcp_stats", "run_script", "save_state"}) {
    SCOPED_TRACE(tool);
    // EXPECT_NE only rules out the context error; these calls may still fail for other reasons,
    // such as their missing arguments.
    EXPECT_NE(RunTool(tool, bad_context, Context())["error"].asString(""), error);
  }
}

// Every tool that acts through a value context, called with arguments that
// succeed once the bad context is left out: the refusal comes first, and
// nothing of the scene moves.
class BadContextTest : public PipelineToolTest {
 protected:
  // What a refused call could have changed: the objects and their wiring,
  // every value as the global context reads it, the updates queued, the
  // actions run and the interaction event stored for the caller.
  std::string SceneState() {
    // The event is compared by address, so storing any new event for the global context changes
    // the string even if the new event holds equal contents.
    return Call("list_objects", Args({})).dump() + Call("describe_scene", Args({})).dump() +
           " pending " + std::to_string(Qorn::VScheduler::pendingCount()) + " resets " +
           std::to_string(gauge_->resets) + " event " +
           std::to_string(reinterpret_cast<std::uintptr_t>(
               interaction_->getLocalValue(Context(), "", true).get()));
  }

  // Builds a gauge g, a dial d, an interaction input, and Blobs with its Isosurface, so that every
  // case in kCases has an object to act on.
  void SetUp() override {
    PipelineToolTest::SetUp();
    // Kept so that SceneState can read how many times the gauge has been reset.
    gauge_ = Tessel::DynamicCast<Gauge>(AddMadeBy(GaugeCreator(), "g"));
    Add<Dial>("d");
    // The input's output cast to its typed parameter, so SceneState can read the event stored for
    // a context.
    interaction_ = Tessel::DynamicCast<Qorn::VValueParameter<Qorn::VInteractionEvent>>(
        Add<Qorn::InteractionInput>("MouseKeyboard")->getOutput(Qorn::InteractionInput::kOutput));
    ASSERT_EQ(Call("create_object", Args({{"creator", "Sources/GaussianBlobs"}, {"name", "Blobs"}}))
                  ["success"].asBool(false), true);
    ASSERT_EQ(Call("transform_object", Args({{"object", "Blobs"}, {"operation", "Isosurface"}}))
                  ["success"].asBool(false), true);
    // Flushes the updates queued by the setup, so the pending count in the snapshot starts from a
    // settled queue.
    Qorn::VScheduler::runPending();
  }

  Tessel::StrongPtr<Gauge> gauge_;
  Tessel::StrongPtr<Qorn::VValueParameter<Qorn::VInteractionEvent>> interaction_;
};

TEST_F(BadContextTest, FailsEveryToolActingThroughAContextBeforeItActs) {
  const struct {
    const char* tool;
    VMCPJsonValue args;  // succeed without a context
  } kCases[] = {
      {"describe_object", Args({{"object", "g"}})},
      {"describe_scene", Args({})},
      {"set_parameter", Args({{"object", "g"}, {"parameter", "level"}, {"value", "2"}})},
      {"trigger_action", Args({{"object", "g"}, {"input", "Reset"}})},
      {"connect_objects", Args({{"object", "g"}, {"input", "level"}, {"source", "d"}})},
      {"display_object", Args({{"object", "Blobs%1FIsosurface"}, {"module", "ShadedSurface"}})},
      {"transform_object", Args({{"object", "Blobs"}, {"operation", "Slice"}})},
      {"disconnect_objects", Args({{"object", "g"}, {"input", "level"}})},
      {"send_interaction", Args({{"event", "key"}, {"text", "k"}})},
  };
  // Taken once. Every refused call must leave the scene equal to it, so one failure that changes
  // state also shows in each later case.
  const std::string untouched = SceneState();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tool);
    VMCPJsonValue args = c.args;
    // "Nowhere" names no pool, so each call must fail on the context alone.
    args["context"] = "Nowhere";
    EXPECT_THAT(Call(c.tool, args), PlainFailure(NoSuchContext("Nowhere")));
    EXPECT_EQ(SceneState(), untouched);
  }
  // Runs after the refusals, because these successful calls do change the scene; it shows that
  // each argument set is valid, so the earlier refusals came from the context.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " without the context");
    EXPECT_EQ(Call(c.tool, c.args)["success"].asBool(false), true);
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
