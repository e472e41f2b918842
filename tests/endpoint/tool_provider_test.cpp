// Plug-in tool providers seen through the endpoint: listing, precedence,
// replacement, removal, and providers that change the registry themselves.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/endpoint/tool_registry.h"
#include "tests/support/deadline.h"
#include "tests/support/rpc_client.h"
#include "tests/support/test_provider.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

class ToolProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VMCPRegistry::Count(), 0u); }
  void TearDown() override {
    for (const char* key : {"a", "b", "c"}) VMCPRegistry::Unregister(key);
  }
};

// Sends tools/list with a null params value and collects each tool's "name" in listed order. A
// tool without a string name shows up as "".
std::vector<std::string> ListedNames() {
  std::vector<std::string> names;
  const VMCPJsonValue tools = Request("tools/list", VMCPJsonValue())["result"]["tools"];
  for (const VMCPJsonValue& tool : tools.asArray()) {
    names.push_back(tool["name"].asString(""));
  }
  return names;
}

// Drops the first 21 listed names, which are the built-in tools (the first test checks that
// count). What remains is every name the registered providers declared, in listing order.
std::vector<std::string> ProviderNames() {
  std::vector<std::string> names = ListedNames();
  return std::vector<std::string>(names.begin() + 21, names.end());
}

TEST_F(ToolProviderTest, WithoutProvidersUnknownToolsFail) {
  // With no provider registered, the listing holds only the 21 built-in tools.
  EXPECT_EQ(ListedNames().size(), 21u);
  // Names are matched exactly, so a change in case or a trailing space makes a name unknown. The
  // empty name also gets the unknown-tool error, with '' quoted in it.
  struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"no_such_tool", "unknown tool 'no_such_tool'"},
      {"List_Objects", "unknown tool 'List_Objects'"},
      {"list_objects ", "unknown tool 'list_objects '"},
      {"", "unknown tool ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VMCPJsonValue result = CallResult(c.name, VMCPJsonValue::MakeObject());
    EXPECT_TRUE(result["isError"].asBool(false));
    ASSERT_EQ(result["content"].asArray().size(), 1u);
    // The failure arrives as a single text content item whose text is the compact dump of
    // {"success":false,"error":...}. Comparing whole dumps checks both the wrapper and the inner
    // payload at once.
    EXPECT_EQ(result["content"].asArray()[0].dump(),
              VMCPJsonValue(Object({{"type", "text"},
                                    {"text", Object({{"success", false}, {"error", c.error}}).dump()}}))
                  .dump());
  }
}

// "b" is registered before "a", yet "a"'s tools are listed first, so listing order follows the key
// and not the registration order. Within one provider the declared order is kept: "tool_of_a"
// comes before "second_of_a" and is not sorted.
TEST_F(ToolProviderTest, DeclarationsFollowTheBuiltinsInKeyOrder) {
  VMCPRegistry::Register("b", MakeProvider({"tool_of_b"}, Answer("b")));
  VMCPRegistry::Register("a", MakeProvider({"tool_of_a", "second_of_a"}, Answer("a")));
  EXPECT_EQ(VMCPRegistry::Count(), 2u);
  EXPECT_EQ(ProviderNames(), (std::vector<std::string>{"tool_of_a", "second_of_a", "tool_of_b"}));
  EXPECT_EQ(ListedNames().front(), "list_creators");
}

// q is registered later but under the smaller key "a", so a call to "t" goes to q. The call
// counters show that p is never consulted, not even as a fallback.
TEST_F(ToolProviderTest, SmallerKeyWinsASharedToolName) {
  auto p = MakeProvider({"t"}, Answer("P"));
  auto q = MakeProvider({"t"}, Answer("Q"));
  VMCPRegistry::Register("b", p);
  VMCPRegistry::Register("a", q);
  EXPECT_EQ(CallTool("t", VMCPJsonValue::MakeObject())["from"].asString(""), "Q");
  EXPECT_EQ(p->calls, 0);
  EXPECT_EQ(q->calls, 1);
}

// The third Register passes the same provider again and the count stays 1. p was displaced by the
// second Register, so it receives no calls and its "t" is listed only once.
TEST_F(ToolProviderTest, RegisteringAKeyAgainReplacesItsProvider) {
  auto p = MakeProvider({"t"}, Answer("P"));
  auto q = MakeProvider({"t"}, Answer("Q"));
  VMCPRegistry::Register("a", p);
  VMCPRegistry::Register("a", q);
  VMCPRegistry::Register("a", q);
  EXPECT_EQ(VMCPRegistry::Count(), 1u);
  EXPECT_EQ(CallTool("t", VMCPJsonValue::MakeObject())["from"].asString(""), "Q");
  EXPECT_EQ(p->calls, 0);
  EXPECT_EQ(ProviderNames(), std::vector<std::string>{"t"});
}

TEST_F(ToolProviderTest, RegisteringAnEmptyProviderRemovesTheKey) {
  VMCPRegistry::Register("a", MakeProvider({"t"}, Answer("P")));
  // Registering an empty pointer deletes the key rather than storing a null provider. Afterwards
  // "t" is unknown again.
  VMCPRegistry::Register("a", Tessel::StrongPtr<VMCPToolProvider>());
  EXPECT_EQ(VMCPRegistry::Count(), 0u);
  EXPECT_TRUE(CallResult("t", VMCPJsonValue::MakeObject())["isError"].asBool(false));
  VMCPRegistry::Unregister("never-registered");
  EXPECT_EQ(VMCPRegistry::Count(), 0u);
}

// A provider may declare the names of built-in tools, but calls still go to the built-ins. The
// missing "from" field, which Answer puts into provider replies, shows that the built-in tool
// answered.
TEST_F(ToolProviderTest, BuiltinNamesAreNeverRoutedToProviders) {
  const std::vector<std::string> builtins = {"mcp_stats", "list_objects", "describe_scene"};
  auto p = MakeProvider(builtins, Answer("P"));
  VMCPRegistry::Register("a", p);
  for (const std::string& name : builtins) {
    SCOPED_TRACE(name);
    const VMCPJsonValue reply = CallTool(name, VMCPJsonValue::MakeObject());
    EXPECT_TRUE(reply["success"].asBool(false));
    EXPECT_FALSE(reply.has("from"));
  }
  EXPECT_EQ(p->calls, 0);
  // The shadowed declarations are still listed, after the built-in ones.
  EXPECT_EQ(ProviderNames(), builtins);
}

// The lambda captures seen by reference and records exactly the arguments value that the endpoint
// forwarded.
TEST_F(ToolProviderTest, ProviderGetsTheArgumentsAsSent) {
  VMCPJsonValue seen;
  VMCPRegistry::Register("a", MakeProvider({"echo"}, [&seen](const std::string&, const VMCPJsonValue& args) {
    seen = args;
    return Object({{"success", true}});
  }));
  struct {
    const char* params;
    const char* args;
  } cases[] = {
      {R"({"name":"echo"})", "{}"},
      {R"({"name":"echo","arguments":5})", "5"},
      {R"({"name":"echo","arguments":null})", "null"},
      {R"({"name":"echo","arguments":{"b":[1,"x"],"a":true}})", R"({"a":true,"b":[1,"x"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    // Resetting to a string before each call lets a skipped call show up as "\"not called\""
    // rather than as the previous case's value.
    seen = VMCPJsonValue("not called");
    Request("tools/call", Parse(c.params));
    EXPECT_EQ(seen.dump(), c.args);
  }
}

TEST_F(ToolProviderTest, ProviderMayUnregisterItselfDuringRun) {
  // The counter is static because a local class's destructor cannot capture a local variable.
  static std::atomic<int> destroyed{0};
  struct SelfRemoving : TestProvider {
    using TestProvider::TestProvider;
    ~SelfRemoving() override { ++destroyed; }
  };
  auto provider = Tessel::MakeStrong<SelfRemoving>(
      std::vector<std::string>{"once"}, [](const std::string&, const VMCPJsonValue&) {
        VMCPRegistry::Unregister("a");
        // Still alive here: the call holds its own reference.
        return Object({{"success", true}, {"registered", VMCPRegistry::Count() != 0}});
      });
  VMCPRegistry::Register("a", provider);
  // The weak pointer watches the provider without keeping it alive. After reset, the registry
  // holds the only outside reference.
  Tessel::WeakPtr<SelfRemoving> watch(provider);
  provider.reset();

  // Inside the call, Unregister has already removed key "a", so the count is 0 and "registered" is
  // false. Dumps sort keys, which is why "registered" comes before "success".
  EXPECT_EQ(CallTool("once", VMCPJsonValue::MakeObject()).dump(),
            R"({"registered":false,"success":true})");
  // The provider is destroyed exactly once, right after the call that removed it returns.
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(CallTool("once", VMCPJsonValue::MakeObject())["error"].asString(""), "unknown tool 'once'");
}

TEST_F(ToolProviderTest, ProviderMayRegisterAnotherDuringDeclare) {
  struct Spawning : TestProvider {
    using TestProvider::TestProvider;
    // Each listing calls Declare again, which registers "c" anew. Re-registering a key replaces
    // its provider, so later listings still show "spawned" only once.
    void Declare(VMCPJsonValue& tools) override {
      TestProvider::Declare(tools);
      VMCPRegistry::Register("c", MakeProvider({"spawned"}, Answer("c")));
    }
  };
  VMCPRegistry::Register("a", Tessel::MakeStrong<Spawning>(std::vector<std::string>{"spawner"}, Answer("a")));
  // The new provider joins from the next listing on.
  EXPECT_EQ(ProviderNames(), std::vector<std::string>{"spawner"});
  EXPECT_EQ(ProviderNames(), (std::vector<std::string>{"spawner", "spawned"}));
}

TEST_F(ToolProviderTest, ExceptionsFromAProviderPassThroughAndReleaseTheLock) {
  VMCPRegistry::Register("a", MakeProvider({"boom"}, [](const std::string&, const VMCPJsonValue&) -> VMCPJsonValue {
    throw std::runtime_error("provider failed");
  }));
  // HandleJsonRpc does not turn the provider's exception into an error reply. The exception
  // reaches the caller.
  EXPECT_THROW(HandleJsonRpc(R"({"id":1,"method":"tools/call","params":{"name":"boom"}})", Context()),
               std::runtime_error);
  // Unregistering takes the lock the call held: it blocks for good when the
  // exception left the lock held.
  tesk::test::FinishesWithin(std::chrono::seconds(10), "the registry's lock stayed held after the provider threw",
                             [] { VMCPRegistry::Unregister("a"); });
  // Once Unregister returns, the registry is empty again.
  EXPECT_EQ(VMCPRegistry::Count(), 0u);
}

}  // namespace
}  // namespace Qorn::mcp::testing
