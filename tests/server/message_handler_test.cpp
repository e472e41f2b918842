/*
 * Checks that AnswerMessage turns exceptions thrown inside a tool provider into JSON-RPC
 * internal-error replies (code -32603), and that the handler keeps answering afterwards. The
 * fixture registers a ThrowingProvider under a fixed key before each test and unregisters it
 * after, so tools/call requests reach it. The provider's behaviour depends on the tool name it is
 * asked to run.
 */
#include "server/message_handler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "mcp/endpoint/tool_provider.h"
#include "mcp/endpoint/tool_registry.h"
#include "tesk/values/value_pool.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

// A real provider whose tools throw, as a faulty plug-in would.
class ThrowingProvider : public Qorn::mcp::VMCPToolProvider {
 public:
  void Declare(VMCPJsonValue&) override {}
  // Run throws for two tool names and returns false for any other. That lets a call such as
  // "no_such_tool" fall through to the endpoint's own unknown-tool reply.
  bool Run(const std::string& name, const VMCPJsonValue&, const Tessel::StrongPtr<Qorn::ValuePool>&,
           VMCPJsonValue&) override {
    if (name == "throw_runtime_error") throw std::runtime_error("provider blew up");
    // Throws a value that is not a std::exception, so the handler cannot read a message and
    // replies with "unknown exception".
    if (name == "throw_int") throw 42;
    return false;
  }
};

class AnswerMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration per test, paired with Unregister in TearDown, keeps the throwing provider out
    // of every other test in the binary.
    Qorn::mcp::VMCPRegistry::Register(kKey, Tessel::MakeStrong<ThrowingProvider>());
  }
  void TearDown() override { Qorn::mcp::VMCPRegistry::Unregister(kKey); }

  static std::string Answer(const std::string& text) {
    // Passes a default-constructed, empty pool pointer; the requests here only reach the throwing
    // provider or the endpoint's built-in replies.
    return AnswerMessage(text, Tessel::StrongPtr<Qorn::ValuePool>());
  }
  static constexpr char kKey[] = "zz_answer_message_test";
};

// id_member must carry its own trailing comma, or be empty to make a notification. For example,
// CallTool("\"id\":5,", "t") gives {"id":5,"method":"tools/call","params":{"name":"t"}}.
std::string CallTool(const std::string& id_member, const std::string& tool) {
  return "{" + id_member + "\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\"}}";
}

// A failure inside a one-element batch is answered with "id":null, and a notification without an
// id yields an empty string rather than an error.
TEST_F(AnswerMessageTest, ThrownFailuresBecomeInternalErrors) {
  struct {
    const char* name;
    std::string request;
    std::string reply;
  } kCases[] = {
      {"number id", CallTool("\"id\":5,", "throw_runtime_error"),
       R"({"error":{"code":-32603,"message":"internal error: provider blew up"},"id":5,"jsonrpc":"2.0"})"},
      {"string id", CallTool("\"id\":\"req-9\",", "throw_runtime_error"),
       R"({"error":{"code":-32603,"message":"internal error: provider blew up"},"id":"req-9","jsonrpc":"2.0"})"},
      {"not an exception class", CallTool("\"id\":6,", "throw_int"),
       R"({"error":{"code":-32603,"message":"internal error: unknown exception"},"id":6,"jsonrpc":"2.0"})"},
      {"in a batch the id is not known", "[" + CallTool("\"id\":7,", "throw_runtime_error") + "]",
       R"({"error":{"code":-32603,"message":"internal error: provider blew up"},"id":null,"jsonrpc":"2.0"})"},
      {"a notification still gets nothing", CallTool("", "throw_runtime_error"), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Answer(c.request), c.reply);
  }
}

TEST_F(AnswerMessageTest, ServingGoesOnAfterAFailure) {
  // ASSERT stops the test if the first failure was not reported, so the later checks only test
  // recovery after a failure that really happened.
  ASSERT_NE(Answer(CallTool("\"id\":1,", "throw_runtime_error")).find("-32603"), std::string::npos);
  EXPECT_EQ(Answer(R"({"id":2,"method":"ping"})"), R"({"id":2,"jsonrpc":"2.0","result":{}})");
  // A provider tool that does not throw is still answered by the endpoint.
  const std::string unknown = Answer(CallTool("\"id\":3,", "no_such_tool"));
  EXPECT_NE(unknown.find("unknown tool 'no_such_tool'"), std::string::npos) << unknown;
}

}  // namespace
}  // namespace tesk::server
