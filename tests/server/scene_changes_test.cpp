#include "server/scene_changes.h"

#include <gtest/gtest.h>

#include <string>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/io/scene_script.h"
#include "tests/support/scene_fixture.h"

namespace tesk::server {
namespace {

class SceneChangesTest : public test::SceneTest {
 protected:
  void SetUp() override { Qorn::RegisterBuiltinCreators(); }

  static std::string Answer(const std::string& text, AppliedChange& change) {
    return AnswerMessage(text, {}, &change);
  }

  static std::string CreateSphere(const std::string& name) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_object","arguments":)"
           R"({"creator":"Sources/SphereMesh","name":")" + name + R"("}}})";
  }
};

// A listener that is wanted only some of the time (the watch page's, while a
// page is open) hears of the changes made then, and of nothing else.
TEST_F(SceneChangesTest, AListenerHearsOnlyWhileItIsWanted) {
  SceneChanges changes;
  changes.Start(Qorn::io::SceneScript());
  bool wanted = false;
  int heard = 0;
  std::string last_after;
  changes.Listen(
      [&](const std::string&, const std::string& after, std::string&) {
        ++heard;
        last_after = after;
        return true;
      },
      [&] { return wanted; });

  changes.Answer(CreateSphere("Unwatched"), Answer);
  EXPECT_EQ(heard, 0);

  wanted = true;
  changes.Answer(CreateSphere("Watched"), Answer);
  EXPECT_EQ(heard, 1);
  EXPECT_NE(last_after.find("Watched"), std::string::npos);
  changes.Answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_objects"}})", Answer);
  EXPECT_EQ(heard, 1) << "a call that changes nothing is not a change";
}

}  // namespace
}  // namespace tesk::server
