/*
 * Tests the list_contexts tool, which reports each value pool ("context") in use with the viewers
 * that share it. It also lists the viewers without a pool, the caller's default context and an
 * explanatory note. ListContextsTest adds named viewers and pools and checks their names on
 * creation. The cases cover an empty scene, viewers stripped of pools, pools shared by several
 * viewers in name order, and how the caller's own context is marked as the default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

// Expected whenever no context is listed, whether or not viewers exist.
constexpr const char* kNoPoolNote =
    "No viewer in this scene owns a ValuePool, so every value here is global and the 'context' argument is never "
    "needed.";

// A non-string element becomes "?", so a wrong type shows up in the failure message instead of
// matching an empty name.
std::vector<std::string> Texts(const VMCPJsonValue& array) {
  std::vector<std::string> texts;
  for (const VMCPJsonValue& element : array.asArray()) texts.push_back(element.asString("?"));
  return texts;
}

class ListContextsTest : public ViewerToolTest {
 protected:
  Tessel::StrongPtr<Qorn::Viewer> AddViewer(const std::string& name) {
    auto viewer = Add<Qorn::Viewer>(name);
    // The name is checked on creation so later comparisons of listed names rest on it.
    EXPECT_EQ(viewer->name(), name);
    return viewer;
  }
  Context AddPool(const std::string& name) {
    Context pool = Qorn::ValuePool::create(name);
    EXPECT_EQ(pool->name(), name);
    pools_.push_back(pool);
    return pool;
  }

 private:
  // Holds every pool the test creates for as long as the fixture exists.
  std::vector<Context> pools_;
};

TEST_F(ListContextsTest, SceneWithoutViewers) {
  const VMCPJsonValue reply = CallTool("list_contexts", Args({})).reply;
  EXPECT_EQ(reply.dump(), VMCPJsonValue(Args({{"success", true},
                                               {"contexts", VMCPJsonValue::MakeArray()},
                                               {"default_context", "(global)"},
                                               {"note", kNoPoolNote}}))
                              .dump());
}

// Setting an empty pool leaves these viewers without a context. As in the viewers list of
// capture_screenshot, the 0x1F byte is reported as "%1F".
TEST_F(ListContextsTest, ViewersWithoutPoolsAreListedApart) {
  AddViewer("Left")->setValuePool({});
  AddViewer("Right\x1FView")->setValuePool({});
  const VMCPJsonValue reply = CallTool("list_contexts", Args({})).reply;
  EXPECT_TRUE(reply["success"].asBool(false));
  EXPECT_TRUE(reply["contexts"].asArray().empty());
  EXPECT_EQ(Texts(reply["viewers_without_context"]), (std::vector<std::string>{"Left", "Right%1FView"}));
  EXPECT_EQ(reply["note"].asString(""), kNoPoolNote);
}

TEST_F(ListContextsTest, GroupsViewersByPoolInByteOrderOfNames) {
  // Viewers own pools named after themselves; these get others, whose names
  // differ only in case or length.
  const struct {
    const char* viewer;
    const char* pool;
  } kViewers[] = {{"V1", "ab"}, {"V2", "a"}, {"V3", "B"}, {"V4", "A"}, {"V5", "a"}};
  // The map ensures each pool name is created only once, so V2 and V5 share the single "a" pool.
  std::map<std::string, Context> pools;
  for (const auto& entry : kViewers) {
    if (!pools.count(entry.pool)) pools[entry.pool] = AddPool(entry.pool);
    AddViewer(entry.viewer)->setValuePool(pools[entry.pool]);
  }
  AddViewer("Lonely")->setValuePool({});

  const VMCPJsonValue reply = CallTool("list_contexts", Args({})).reply;
  const struct {
    const char* context;
    std::vector<std::string> viewers;
  } kExpected[] = {{"A", {"V4"}}, {"B", {"V3"}}, {"a", {"V2", "V5"}}, {"ab", {"V1"}}};
  const auto& contexts = reply["contexts"].asArray();
  ASSERT_EQ(contexts.size(), std::size(kExpected)) << reply.dump();
  for (size_t i = 0; i < contexts.size(); ++i) {
    SCOPED_TRACE(kExpected[i].context);
    EXPECT_EQ(contexts[i]["context"].asString(""), kExpected[i].context);
    EXPECT_EQ(Texts(contexts[i]["viewers"]), kExpected[i].viewers);
    // With a global caller no entry is marked as the default.
    EXPECT_FALSE(contexts[i].has("is_default"));
  }
  EXPECT_EQ(Texts(reply["viewers_without_context"]), std::vector<std::string>{"Lonely"});
  EXPECT_EQ(reply["default_context"].asString(""), "(global)");
  EXPECT_EQ(reply["note"].asString(""),
            "Pass one of these 'context' names to any tool that reads or writes a value when the value is "
            "viewer-scoped - Camera/CameraLens parameters and the TopView/FrontView/... view actions above all. A "
            "value that is not viewer-scoped behaves the same either way. Where one context lists several viewers, "
            "those viewers share it: a value set through it applies to all of them.");
}

// Every call passes "Second" as the context argument, yet the default follows the caller's context
// given as CallTool's third argument. An unrelated caller pool is named as the default but not
// listed, since no viewer uses it.
TEST_F(ListContextsTest, MarksTheCallersContextAsDefault) {
  const Context first = AddViewer("First")->valuePool();
  AddViewer("Second");
  const Context unrelated = AddPool("Unrelated");
  const struct {
    const char* name;
    Context caller;
    const char* default_context;
    int default_entry;  // index into "contexts", -1 for none
  } kCases[] = {
      {"global caller", {}, "(global)", -1},
      {"caller is the first viewer's context", first, "First", 0},
      {"caller's context belongs to no viewer", unrelated, "Unrelated", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const VMCPJsonValue reply = CallTool("list_contexts", Args({{"context", "Second"}}), c.caller).reply;
    EXPECT_EQ(reply["default_context"].asString(""), c.default_context);
    const auto& contexts = reply["contexts"].asArray();
    ASSERT_EQ(contexts.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(contexts[i].has("is_default"), i == c.default_entry) << contexts[i].dump();
      if (i == c.default_entry) {
        EXPECT_EQ(contexts[i]["is_default"].dump(), "true");
      }
    }
  }
}

}  // namespace
}  // namespace viewer_test
