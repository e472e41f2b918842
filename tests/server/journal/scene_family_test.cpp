// How a server without --scene picks its scene, how old scenes go, and what
// --list-scenes shows, on real folders and real locks. A lock held by this
// process through another open file counts as another server's, as flock
// has it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/journal/old_scenes.h"
#include "server/journal/scene_choice.h"
#include "server/journal/scene_folders.h"
#include "server/journal/scene_journal.h"
#include "server/journal/scene_listing.h"
#include "server/journal/scene_lock.h"

namespace tesk::server {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// Each test gets its own state directory, named with the process id and wiped before and after.
class SceneFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(state_);
    fs::create_directories(state_);
  }
  void TearDown() override { fs::remove_all(state_); }

  std::string Folder(const std::string& scene) const { return state_ + "/" + scene; }

  // A scene journaled as a server leaves it, last changed age ago.
  void Journaled(const std::string& scene, hours age, const std::string& script = "# DELETE IF EXISTS\n<> A = new Sources/TorusMesh\n") {
    {
      // The journal is closed at the end of this block, before Age sets its files' times back.
      SceneJournal journal;
      ASSERT_TRUE(journal.Open(state_, scene, error_)) << error_;
      ASSERT_TRUE(journal.StartGeneration(script, error_)) << error_;
    }
    Age(scene, age);
  }
  void Age(const std::string& scene, hours age) {
    // Only the files inside the folder are given the age, not the folder itself.
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder(scene))) {
      fs::last_write_time(entry.path(), now_ - age);
    }
  }
  // Held as another server holds it.
  SceneLock Held(const std::string& scene) {
    SceneLock lock;
    std::string detail;
    EXPECT_EQ(lock.Take(Folder(scene), detail), SceneLock::Outcome::Taken) << detail;
    return lock;
  }

  // The pid in the name keeps test processes running at the same time apart.
  const std::string state_ = fs::temp_directory_path() / ("scene-family-test-" + std::to_string(::getpid()));
  // A single instant serves as "now" for both backdating and removal, so ages such as 24 hours
  // compare exactly.
  const fs::file_time_type now_ = fs::file_time_type::clock::now();
  std::string error_;
};

TEST(FamilySceneNameTest, NamesTheDefaultFamily) {
  // Number 1 is the plain name; only numbers from 2 up get a suffix.
  EXPECT_EQ(FamilySceneName(1), "default");
  EXPECT_EQ(FamilySceneName(2), "default-2");
  EXPECT_EQ(FamilySceneName(17), "default-17");
  struct {
    const char* name;
    bool family;
  } kCases[] = {{"default", true},    {"default-2", true},  {"default-10", true}, {"default-1", false},
                {"default-0", false}, {"default-02", false}, {"default-", false},  {"default-x", false},
                {"lab", false},       {"defaults", false},  {"default-99999999999", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsFamilyScene(c.name), c.family);
  }
}

TEST_F(SceneFamilyTest, AFreshSceneIsTheFirstNeitherHeldNorJournaled) {
  // default is journaled, default-2 is held without a journal, and default-4 is journaled, so 3 is
  // the first number that is neither.
  Journaled("default", hours(1));
  SceneLock held_second = Held("default-2");
  Journaled("default-4", hours(1));
  SceneLock lock;
  std::string name;
  ASSERT_TRUE(TakeFreshFamilyScene(state_, lock, name, error_)) << error_;
  EXPECT_EQ(name, "default-3");
  EXPECT_TRUE(lock.held());
  SceneLock next;
  ASSERT_TRUE(TakeFreshFamilyScene(state_, next, name, error_)) << error_;
  EXPECT_EQ(name, "default-5") << "default-3 is held now, default-4 journaled";
  // Taking a fresh scene leaves default's journal where it was.
  EXPECT_TRUE(fs::exists(Folder("default/snapshot.tsk"))) << "a fresh start moved a journal";
}

TEST_F(SceneFamilyTest, AFreshSceneIsDefaultInAnEmptyStateDirectory) {
  SceneLock lock;
  std::string name;
  // A state directory that does not exist yet still yields "default".
  ASSERT_TRUE(TakeFreshFamilyScene(state_ + "/not-yet-made", lock, name, error_)) << error_;
  EXPECT_EQ(name, "default");
}

TEST_F(SceneFamilyTest, ResumeTakesTheMostRecentlyChangedUnheldJournal) {
  Journaled("default", hours(30));
  Journaled("default-2", hours(2));
  Journaled("default-3", hours(1));
  Journaled("lab", hours(0));  // named scenes are not the family's
  // default-5 has no journal, so it is never resumable.
  fs::create_directories(Folder("default-5"));  // a folder with no journal
  // The lock file's time says nothing: it changes whenever a server takes it.
  fs::last_write_time(Folder("default/lock"), now_);
  SceneLock held_newest = Held("default-3");

  SceneLock first, second, third;
  std::string name;
  // default-3 is newest but held, so default-2 comes first; first now holds it, so the next call
  // gets default, and a third finds nothing free.
  ASSERT_TRUE(TakeResumableFamilyScene(state_, first, name));
  EXPECT_EQ(name, "default-2");
  ASSERT_TRUE(TakeResumableFamilyScene(state_, second, name));
  EXPECT_EQ(name, "default");
  EXPECT_FALSE(TakeResumableFamilyScene(state_, third, name)) << "every journaled family scene is held";
  EXPECT_FALSE(third.held());
}

TEST_F(SceneFamilyTest, OldUnheldFamilyScenesBeyondTheTenMostRecentAreRemoved) {
  // default-2 .. default-14: the newer ten are kept whatever their age.
  for (int number = 2; number <= 14; ++number) {
    // default-N is 10 + N days old: default-2 is 12 days and default-12 is 22 days, past the
    // 14-day limit.
    Journaled(FamilySceneName(number), hours(24 * (10 + number)));
  }
  Journaled("default", hours(24 * 100));
  Journaled("lab", hours(24 * 100));
  // A folder left with nothing but its lock.
  Held("default-15");
  // With no journal files to age, the folder's own time is set back.
  fs::last_write_time(Folder("default-15"), now_ - hours(24 * 200));
  SceneLock held_oldest = Held("default-14");
  // The arguments are the limit of 14 days and 10 as the number kept. default-12 and default-13
  // are old and outside the newest ten, default-14 is held, and default-15 has only its lock.
  const std::vector<std::string> removed = RemoveOldFamilyScenes(state_, now_, hours(14 * 24), 10);
  EXPECT_EQ(removed, (std::vector<std::string>{"default-12", "default-13", "default-15"}));
  EXPECT_FALSE(fs::exists(Folder("default-15")));
  for (const char* kept : {"default", "lab", "default-14", "default-2", "default-11"}) {
    EXPECT_TRUE(fs::exists(Folder(kept) + "/snapshot.tsk")) << kept;
  }
  EXPECT_FALSE(fs::exists(Folder("default-12")));
  EXPECT_FALSE(fs::exists(Folder("default-13")));
}

TEST_F(SceneFamilyTest, YoungScenesStayHoweverMany) {
  // Nineteen family scenes all hours old stay, even though they outnumber the ten kept.
  for (int number = 2; number <= 20; ++number) Journaled(FamilySceneName(number), hours(number));
  EXPECT_TRUE(RemoveOldFamilyScenes(state_, now_, hours(14 * 24), 10).empty());
}

TEST_F(SceneFamilyTest, ALockOnAFolderRemovedMeanwhileIsTakenAgainOnTheNewFolder) {
  Journaled("default-2", hours(1));
  SceneLock remover = Held("default-2");
  // Another server's lock attempt while the folder is held: turned away, told the holder.
  SceneLock late;
  std::string detail;
  EXPECT_EQ(late.Take(Folder("default-2"), detail), SceneLock::Outcome::Held);
  // The detail names the holder's pid, here this process's, since both locks live in it.
  EXPECT_EQ(detail, std::to_string(::getpid()));
  // Removing the folder also gives up the lock.
  ASSERT_TRUE(remover.RemoveFolder());
  EXPECT_FALSE(remover.held());
  EXPECT_FALSE(fs::exists(Folder("default-2")));
  // After the removal the name is free and its lock a new file.
  EXPECT_EQ(late.Take(Folder("default-2"), detail), SceneLock::Outcome::Taken) << detail;
  EXPECT_FALSE(FolderHoldsJournal(Folder("default-2")));
}

TEST_F(SceneFamilyTest, TheListShowsEachSceneItsObjectsAndItsHolder) {
  // Records as the journal writes them: statements under the saver's section headers.
  const std::string kMade = "# DELETE IF EXISTS\n";
  Journaled("default", hours(3), kMade + "<> A = new Sources/TorusMesh\n<> B = new Sources/SphereMesh\n");
  {
    SceneJournal journal;
    ASSERT_TRUE(journal.Open(state_, "lab", error_));
    ASSERT_TRUE(journal.StartGeneration(kMade + "<> A = new Sources/TorusMesh\n", error_));
    // For lab: the generation holds A, changes add C and D, the Scene record holds only D, and E
    // follows, so 2 objects are expected, as for default's A and B.
    ASSERT_TRUE(journal.Append(
        {RecordKind::Changes, kMade + "<> C = new Sources/SphereMesh\n# Values\nC.Radius = 2\n"}, "", error_));
    ASSERT_TRUE(journal.Append({RecordKind::Changes, kMade + "<> D = new Sources/SphereMesh\n"}, "", error_));
    ASSERT_TRUE(journal.Append({RecordKind::Scene, kMade + "<> D = new Sources/SphereMesh\n"}, "", error_));
    ASSERT_TRUE(journal.Append({RecordKind::Changes, kMade + "<> E = new Sources/SphereMesh\n"}, "", error_));
  }
  // lab at 1 hour is newer than default at 3, so it is listed first.
  Age("lab", hours(1));
  SceneLock held_lab = Held("lab");
  const std::string text = SceneListText(state_);
  EXPECT_EQ(text.rfind("Scenes in '" + state_ + "', most recently changed first:\n", 0), 0u) << text;
  // Names are padded to a common width, so "lab" lines up with "default".
  const size_t lab = text.find("  lab      changed ");
  const size_t family = text.find("  default  changed ");
  ASSERT_NE(lab, std::string::npos) << text;
  ASSERT_NE(family, std::string::npos) << text;
  EXPECT_LT(lab, family) << "most recent first";
  const std::string lab_line = text.substr(lab, text.find('\n', lab) - lab);
  const std::string family_line = text.substr(family, text.find('\n', family) - family);
  EXPECT_NE(lab_line.find("2 objects"), std::string::npos) << lab_line;
  EXPECT_NE(lab_line.find("held by the server with pid " + std::to_string(::getpid())), std::string::npos) << lab_line;
  EXPECT_NE(family_line.find("2 objects"), std::string::npos) << family_line;
  EXPECT_NE(family_line.find("not held"), std::string::npos) << family_line;
  // A state directory that does not exist is listed as having no scenes yet.
  EXPECT_EQ(SceneListText(state_ + "/none"), "No scenes in '" + state_ + "/none' yet.\n");
}

}  // namespace
}  // namespace tesk::server
