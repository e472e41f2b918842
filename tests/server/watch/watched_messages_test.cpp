/*
 * Tests WatchMessages, which wraps a message handler so that each request is logged in the hub's
 * activity log while its reply passes through unchanged. The fixture builds the default scene
 * before each test and wraps the library's own answer function. Cases compare the wrapped
 * handler's reply with the bare answer and read the log's JSON, newest call first. Screenshot tool
 * calls also leave the last image of each viewer in the hub's captures, with a mark for repeats.
 */
#include "server/watch/watched_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/json/json_value.h"
#include "server/message_handler.h"
#include "tesk/catalogue/default_scene.h"
#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

class WatchedMessagesTest : public test::SceneTest {
 protected:
  // Each test starts from a freshly built default scene, so objects and the viewer MonoViewer
  // exist for the tool calls.
  void SetUp() override { scene_ = Qorn::BuildDefaultScene(); }

  // The library's own answer, as the server gives it.
  static std::string Answer(const std::string& text) { return AnswerMessage(text, {}); }

  std::vector<VMCPJsonValue> Calls() { return hub_.activity().Json()["calls"].asArray(); }

  Qorn::DefaultScene scene_;
  WatchHub hub_;
  // Declared after hub_, so hub_ is already constructed when WatchMessages receives it.
  const MessageHandler handle_ = WatchMessages(hub_, Answer);
};

std::string ToolCall(int id, const std::string& tool, const std::string& arguments) {
  // Builds a tools/call request; arguments is spliced in as raw JSON text, not quoted.
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}";
}

TEST_F(WatchedMessagesTest, EachRequestIsLoggedWithItsOutcomeAndItsReplyPassesUnchanged) {
  struct Expected {
    const char* method;
    const char* tool;
    const char* state;
    const char* error;  // a part of it
  };
  struct {
    const char* name;
    std::string message;
    std::vector<Expected> calls;  // newest first
  } kCases[] = {
      {"a tool that succeeds", ToolCall(1, "list_objects", "{}"), {{"tools/call", "list_objects", "ok", ""}}},
      {"a tool that fails", ToolCall(2, "set_parameter", R"({"object":"Nope","parameter":"x","value":"1"})"),
       {{"tools/call", "set_parameter", "failed", "'Nope'"}}},
      {"an unknown method", R"({"jsonrpc":"2.0","id":3,"method":"no/such"})", {{"no/such", "", "failed", "no/such"}}},
      {"a notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
       {{"notifications/initialized", "", "ok", ""}}},
      {"a batch, element by element",
       "[" + ToolCall(4, "list_contexts", "{}") + R"(,{"jsonrpc":"2.0","id":5,"method":"no/such"}])",
       {{"no/such", "", "failed", "no/such"}, {"tools/call", "list_contexts", "ok", ""}}},
      {"text that is no message", "this is not JSON", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh hub and handler per case, so each log holds only that case's calls.
    WatchHub hub;
    const MessageHandler handle = WatchMessages(hub, Answer);
    const WatchHub::Versions before = hub.Current();
    // The wrapped handler must give byte for byte what the bare answer gives.
    EXPECT_EQ(handle(c.message), Answer(c.message));
    const auto calls = hub.activity().Json()["calls"].asArray();
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i]["method"].asString(""), c.calls[i].method);
      EXPECT_EQ(calls[i]["tool"].asString(""), c.calls[i].tool);
      EXPECT_EQ(calls[i]["state"].asString(""), c.calls[i].state);
      const std::string error = calls[i]["error"].asString("");
      if (*c.calls[i].error == '\0') {
        EXPECT_EQ(error, "") << "a call that succeeded shows no error";
      } else {
        EXPECT_NE(error.find(c.calls[i].error), std::string::npos) << error;
      }
    }
    // Two bumps whatever the number of calls: a batch of two moves activity by 2, like one
    // request, and text that is no message by 0.
    EXPECT_EQ(hub.Current().activity, before.activity + (c.calls.empty() ? 0 : 2)) << "at its start and at its end";
  }
}

TEST_F(WatchedMessagesTest, ArgumentsAreShownInShort) {
  const std::string long_text(500, 'x');
  // 500 characters of filter make the arguments far longer than the shortening limit.
  handle_(ToolCall(1, "list_objects", R"({"filter":")" + long_text + R"("})"));
  const std::string shown = Calls().at(0)["arguments"].asString("");
  EXPECT_EQ(shown.rfind(R"({"filter":"xxx)", 0), 0u) << shown;
  // Plus 3: the ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(shown.size(), ActivityLog::kShortArgumentBytes + 3) << "cut, with an ellipsis";
}

TEST_F(WatchedMessagesTest, TheAgentsLastCaptureOfEachViewerIsKeptWithItsIdenticalMark) {
  const std::string capture = ToolCall(7, "capture_screenshot", R"({"width":64,"height":48})");
  // Before any capture the viewer has no entry.
  EXPECT_FALSE(hub_.captures().Of("MonoViewer"));
  handle_(capture);
  const auto first = hub_.captures().Of("MonoViewer");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->identical);
  EXPECT_EQ(first->width, 64);
  EXPECT_EQ(first->height, 48);
  EXPECT_EQ(first->png_base64.rfind("iVBORw0KGgo", 0), 0u) << "Base64 of a PNG signature";
  EXPECT_EQ(hub_.Current().captures, 1u);

  handle_(capture);
  const auto second = hub_.captures().Of("MonoViewer");
  ASSERT_TRUE(second);
  // The same capture again is marked identical, counted once in repeats and given a newer serial.
  EXPECT_TRUE(second->identical);
  EXPECT_EQ(second->repeats, 1);
  EXPECT_GT(second->serial, first->serial);

  // A viewer that does not exist makes this capture call fail.
  handle_(ToolCall(8, "capture_screenshot", R"({"viewer":"NoSuchViewer"})"));
  EXPECT_EQ(hub_.captures().Of("MonoViewer")->serial, second->serial) << "a failed capture keeps the last image";
  // Three capture calls leave the captures version at 2, so one of the last two did not raise it.
  EXPECT_EQ(hub_.Current().captures, 2u);
}

}  // namespace
}  // namespace tesk::server
