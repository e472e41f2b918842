// save_state when things go wrong under it: the directory vanishes, the disk
// fills up, the process is killed. Afterwards the file is the old one or the
// new one, whole, never a part of either.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/json/json_value.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tesk/io/atomic_file.h"
#include "tesk/objects/object.h"
#include "tests/support/rpc_client.h"

namespace Qorn::mcp::testing {
namespace {

using tesk::test::CallTool;

namespace fs = std::filesystem;

VMCPJsonValue Save(const std::string& path) {
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  args["path"] = path;
  return CallTool("save_state", args);
}

void AddObjects(const std::string& creator, int count) {
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  args["creator"] = creator;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(CallTool("create_object", args)["success"].asBool(false));
}

void RemoveAllObjects() {
  for (const auto& object : Qorn::SceneObjects()) object->remove();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Files a save leaves beside its target besides the target itself.
std::vector<std::string> Leftovers(const fs::path& directory, const std::string& target_name) {
  std::vector<std::string> names;
  if (!fs::exists(directory)) return names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().filename() != target_name) names.push_back(entry.path().filename());
  return names;
}

// A scene saved once as the old file, then grown so a new save differs from
// it and takes a while to write.
class NothingLost : public ::testing::Test {
 protected:
  void SetUp() override {
    Qorn::RegisterBuiltinCreators();
    char pattern[] = "/tmp/nothing_lost.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    directory_ = root_ / "scenes";
    fs::create_directory(directory_);
    target_ = directory_ / "scene.tsk";

    AddObjects("Sources/SphereMesh", 3);
    ASSERT_TRUE(Save(target_)["success"].asBool(false));
    old_ = ReadFile(target_);
    AddObjects("Sources/TorusMesh", 400);
    ASSERT_TRUE(Save(root_ / "new.tsk")["success"].asBool(false));
    new_ = ReadFile(root_ / "new.tsk");
    ASSERT_NE(old_, new_);
    ASSERT_FALSE(old_.empty());
  }

  void TearDown() override {
    RemoveAllObjects();
    fs::remove_all(root_);
  }

  fs::path root_, directory_, target_;
  std::string old_, new_;
  std::string error_;
};

TEST_F(NothingLost, AVanishedDirectoryIsAFailureThatSaysWhy) {
  fs::remove_all(directory_);
  const VMCPJsonValue reply = Save(target_);
  EXPECT_FALSE(reply["success"].asBool(true)) << reply.dump();
  EXPECT_FALSE(reply["error"].asString("").empty()) << reply.dump();
  EXPECT_FALSE(fs::exists(directory_));
}

// The directory is taken away and put back while saves run; whatever the
// saves report, the file that is there is a whole one and no part-written
// file stays behind.
TEST_F(NothingLost, ADirectoryThatVanishesDuringSavesLeavesOnlyWholeFiles) {
  std::atomic<bool> saving{true};
  std::thread remover([&] {
    while (saving) {
      std::error_code ignored;
      fs::remove_all(directory_, ignored);
      fs::create_directory(directory_, ignored);
    }
  });
  int failures = 0;
  for (int i = 0; i < 40; ++i) {
    const VMCPJsonValue reply = Save(target_);
    if (!reply["success"].asBool(false)) {
      ++failures;
      EXPECT_FALSE(reply["error"].asString("").empty()) << reply.dump();
    }
    // Read at once, while the remover still runs: gone, or the new scene whole.
    const std::string bytes = ReadFile(target_);
    EXPECT_TRUE(bytes.empty() || bytes == new_) << "save " << i << " left " << bytes.size() << " bytes";
  }
  saving = false;
  remover.join();

  const std::string bytes = ReadFile(target_);
  EXPECT_TRUE(bytes.empty() || bytes == new_) << "a file of " << bytes.size() << " bytes";
  // Whatever stays is the target or temporaries removed along with the
  // directory: nothing else may be left in a directory that survived.
  for (const std::string& name : Leftovers(directory_, target_.filename())) {
    ADD_FAILURE() << "left behind: " << name;
  }
  RecordProperty("failed saves", failures);
}

// The child may write no more bytes than the old file holds: the new scene
// cannot fit. The save must fail and keep the old file whole.
TEST_F(NothingLost, AFullDiskKeepsTheOldFile) {
  ASSERT_GT(new_.size(), old_.size());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing the process
    const rlimit limit{old_.size(), old_.size()};
    setrlimit(RLIMIT_FSIZE, &limit);
    const VMCPJsonValue reply = Save(target_);
    const bool clear_failure = !reply["success"].asBool(true) && !reply["error"].asString("").empty();
    _exit(clear_failure ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the saving process died";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a save that cannot fit was not reported as a failure";
  EXPECT_EQ(ReadFile(target_), old_);
  EXPECT_TRUE(Leftovers(directory_, target_.filename()).empty());
}

// The points of an atomic save a test stops at, and whether the new file
// has taken the old one's place by then.
struct SaveStep {
  Qorn::io::AtomicWriteStep step;
  const char* label;
  bool renamed;
};
constexpr SaveStep kSaveSteps[] = {
    {Qorn::io::AtomicWriteStep::kCreated, "temporary created", false},
    {Qorn::io::AtomicWriteStep::kWritten, "bytes written", false},
    {Qorn::io::AtomicWriteStep::kSynced, "bytes flushed", false},
    {Qorn::io::AtomicWriteStep::kRenamed, "renamed", true},
};

// The directory is taken away and put back empty at each point of a save.
// Before the rename the save fails and says why; after it the save has
// succeeded. Either way no part of a file is left in the directory.
TEST_F(NothingLost, ADirectoryReplacedAtEachPointOfASaveLeavesNoPartOfAFile) {
  for (const SaveStep& c : kSaveSteps) {
    SCOPED_TRACE(c.label);
    Qorn::io::SetAtomicWriteHookForTesting([&](Qorn::io::AtomicWriteStep step) {
      if (step != c.step) return;
      fs::remove_all(directory_);
      fs::create_directory(directory_);
    });
    const VMCPJsonValue reply = Save(target_);
    Qorn::io::SetAtomicWriteHookForTesting({});

    EXPECT_EQ(reply["success"].asBool(!c.renamed), c.renamed) << reply.dump();
    if (!c.renamed) {
      EXPECT_NE(reply["error"].asString(""), "") << reply.dump();
    }
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(Leftovers(directory_, target_.filename()).empty());
  }
}

// A child saves the grown scene and is killed at each point of the save.
// Until the rename the file is the old scene, from then on the new one.
TEST_F(NothingLost, AProcessKilledAtEachPointOfASaveLeavesTheOldOrTheNewFile) {
  for (const SaveStep& c : kSaveSteps) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(Qorn::io::WriteFileAtomically(target_, old_, error_)) << error_;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Qorn::io::SetAtomicWriteHookForTesting([&](Qorn::io::AtomicWriteStep step) {
        if (step == c.step) kill(getpid(), SIGKILL);
      });
      Save(target_);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save never reached that point";

    const std::string bytes = ReadFile(target_);
    EXPECT_EQ(bytes.size(), (c.renamed ? new_ : old_).size());
    EXPECT_TRUE(bytes == (c.renamed ? new_ : old_));
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
