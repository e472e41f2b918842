/*
 * Tests a per-scene journal that keeps a snapshot file and an append-only log in a folder under a
 * state directory. Each test opens the scene "lab" fresh in SetUp, starts a generation with
 * StartGeneration, appends framed records with Append, and reads them back with Read. The tests
 * check that the snapshot and records come back in order. They also check that the log is folded
 * into a new snapshot, whose header carries the next generation number, once it grows past a size
 * threshold. A log whose generation header is older is not replayed, and a second SceneJournal
 * cannot open a scene that is already held.
 */
#include "server/journal/scene_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tesk::server {
namespace {

namespace fs = std::filesystem;

class SceneJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the folder first so each test starts with no journal, even if an earlier run with the
    // same pid left one behind.
    fs::remove_all(state_);
    // journal_ keeps the scene held for the whole test; the second-holder test relies on this.
    ASSERT_TRUE(journal_.Open(state_, "lab", error_)) << error_;
  }
  void TearDown() override { fs::remove_all(state_); }

  // Returns the whole file from the scene's folder, read in binary so byte counts and contents
  // compare exactly.
  std::string Read(const char* file) {
    std::ifstream in(state_ + "/lab/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The pid in the folder name keeps test processes that run at the same time apart.
  const std::string state_ = fs::temp_directory_path() / ("scene-journal-test-" + std::to_string(::getpid()));
  SceneJournal journal_;
  std::string error_;
};

TEST_F(SceneJournalTest, ReadsBackTheSnapshotThenTheRecords) {
  ReadRecords read;
  // Before any StartGeneration there is nothing to read, so Read reports false.
  EXPECT_FALSE(journal_.Read(read, error_)) << "a new scene has no journal";
  // The snapshot comes back as record 0, with kind Scene.
  ASSERT_TRUE(journal_.StartGeneration("<> A = new Sources/TorusMesh\n", error_)) << error_;
  // The second argument is the scene text that becomes the new snapshot if this append makes the
  // log fold; these appends stay small, so it is never used.
  ASSERT_TRUE(journal_.Append({RecordKind::Changes, "A.MajorRadius = 2\n"}, "unused", error_)) << error_;
  ASSERT_TRUE(journal_.Append({RecordKind::Scene, "<> B = new Sources/SphereMesh\n"}, "unused", error_)) << error_;
  ASSERT_TRUE(journal_.Read(read, error_)) << error_;
  ASSERT_EQ(read.records.size(), 3u);
  EXPECT_EQ(read.records[0].kind, RecordKind::Scene);
  EXPECT_EQ(read.records[0].script, "<> A = new Sources/TorusMesh\n");
  EXPECT_EQ(read.records[1].script, "A.MajorRadius = 2\n");
  EXPECT_EQ(read.records[2].kind, RecordKind::Scene);
  EXPECT_EQ(read.ignored_bytes, 0u);
}

TEST_F(SceneJournalTest, AGrownLogIsFoldedIntoANewSnapshot) {
  ASSERT_TRUE(journal_.StartGeneration("<> A = new Sources/TorusMesh\n", error_));
  // Records of 64 KiB reach the 1 MiB part of the threshold after about sixteen appends.
  const std::string record(64 << 10, '#');
  int appended = 0;
  // A fresh log holds only its header, so log_bytes at or under 100 means the last append folded;
  // appended == 0 forces the first pass, because a new log is already that small.
  while (journal_.log_bytes() > 100 || appended == 0) {
    ASSERT_LT(++appended, 100) << "the log never compacted";
    // Each append passes a different scene text, so the test can tell which one became the
    // snapshot.
    ASSERT_TRUE(journal_.Append({RecordKind::Changes, record + "\n"}, "scene " + std::to_string(appended) + "\n",
                                error_));
  }
  ReadRecords read;
  ASSERT_TRUE(journal_.Read(read, error_));
  // After the fold, the new snapshot is the only record, because the log holds just its header.
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].script, "scene " + std::to_string(appended) + "\n");
  // rfind with position 0 tests for a prefix: the generation moved from 1 to 2.
  EXPECT_EQ(Read("snapshot.tsk").rfind("# tesk-journal snapshot 2\n", 0), 0u);
  EXPECT_EQ(Read("journal.log"), "# tesk-journal log 2\n");
}

TEST_F(SceneJournalTest, TheLogIsFoldedOnlyOnceItOutgrowsTwiceTheSnapshotAndAMebibyte) {
  ASSERT_TRUE(journal_.StartGeneration("# DELETE IF EXISTS\n" + std::string(100000, '#') + "\n", error_));
  // The log folds only once it is larger than twice the snapshot plus 1 MiB. With this roughly 100
  // KB snapshot, that is about 1.2 MiB.
  const uint64_t threshold = 2 * Read("snapshot.tsk").size() + (1 << 20);
  // A record that brings the log exactly to the threshold; its header's
  // length field grows with the payload, so the payload is found by trying.
  auto framed = [](size_t payload) { return FrameRecord({RecordKind::Changes, std::string(payload, 'x')}).size(); };
  // Starts from the payload that would fit if the header stayed as short as an empty record's,
  // then steps down while the real, longer header overshoots.
  size_t payload = threshold - journal_.log_bytes() - framed(0);
  while (journal_.log_bytes() + framed(payload) > threshold) --payload;
  ASSERT_EQ(journal_.log_bytes() + framed(payload), threshold);
  ASSERT_TRUE(journal_.Append({RecordKind::Changes, std::string(payload, 'x')}, "folded\n", error_)) << error_;
  // The log sits exactly at the threshold and is still unfolded, so folding needs strictly more
  // than the threshold.
  EXPECT_EQ(journal_.log_bytes(), threshold);
  EXPECT_EQ(Read("snapshot.tsk").rfind("# tesk-journal snapshot 1\n", 0), 0u) << "folded at the threshold itself";

  // Any further record pushes the log past the threshold. The snapshot becomes "folded\n" under
  // generation 2, and the log is emptied to its header.
  ASSERT_TRUE(journal_.Append({RecordKind::Changes, "A.X = 1\n"}, "folded\n", error_)) << error_;
  EXPECT_EQ(Read("snapshot.tsk"), "# tesk-journal snapshot 2\nfolded\n");
  EXPECT_EQ(Read("journal.log"), "# tesk-journal log 2\n");
}

TEST_F(SceneJournalTest, ALogLeftFromAnEarlierGenerationIsNotReplayed) {
  // A compaction that a crash stopped after the new snapshot, before the new log.
  ASSERT_TRUE(journal_.StartGeneration("old\n", error_));
  ASSERT_TRUE(journal_.Append({RecordKind::Changes, "A.X = 1\n"}, "unused", error_));
  // A generation-1 log holding one record.
  const std::string old_log = Read("journal.log");
  ASSERT_TRUE(journal_.StartGeneration("new\n", error_));
  // Puts the generation-1 log back in place of the new one, recreating the crash state.
  std::ofstream(state_ + "/lab/journal.log", std::ios::binary | std::ios::trunc) << old_log;
  ReadRecords read;
  ASSERT_TRUE(journal_.Read(read, error_));
  // Only the snapshot is read: the stale log's record, which belongs to another generation, is
  // left out.
  ASSERT_EQ(read.records.size(), 1u);
  EXPECT_EQ(read.records[0].script, "new\n");
}

TEST_F(SceneJournalTest, ASecondHolderIsTurnedAwayByName) {
  SceneJournal second;
  // journal_ in this same process still holds "lab", so the error names this process's pid and the
  // folder.
  EXPECT_FALSE(second.Open(state_, "lab", error_));
  EXPECT_EQ(error_, "the scene 'lab' is already open in another tesk-mcp (pid " + std::to_string(::getpid()) +
                        "), which journals it to '" + state_ + "/lab'; stop that server first, or pick another "
                        "scene with --scene");
  SceneJournal other;
  // Holding is per scene, so another name opens.
  EXPECT_TRUE(other.Open(state_, "other", error_)) << error_;
}

// An empty result means the name is accepted. Empty names, "." and "..", a slash, and more than
// 200 characters are refused; spaces and digits are allowed.
TEST(SceneNameTest, OnlyPlainNamesNameAScene) {
  EXPECT_EQ(SceneNameProblem("default"), "");
  EXPECT_EQ(SceneNameProblem("my scene 2"), "");
  EXPECT_NE(SceneNameProblem(""), "");
  EXPECT_NE(SceneNameProblem("."), "");
  EXPECT_NE(SceneNameProblem(".."), "");
  EXPECT_NE(SceneNameProblem("a/b"), "");
  EXPECT_NE(SceneNameProblem(std::string(201, 'x')), "");
}

}  // namespace
}  // namespace tesk::server
