/*
 * Describes the scene folders of a state directory from outside, without taking any lock: whether
 * each holds a journal, when it last changed, and which live process holds its lock. Holders come
 * from the kernel's flock table and are matched to each folder's lock file by device and inode.
 * SceneFoldersIn sorts the result newest first.
 */
#include "server/journal/scene_folders.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace tesk::server {
namespace {

namespace fs = std::filesystem;

using FileId = std::pair<unsigned long long, unsigned long long>;  // device, inode

// Who holds an flock on which file, as the kernel lists them. Reading the
// list takes no lock, where trying one would turn away a server starting
// at that moment.
std::map<FileId, pid_t> FlockHolders() {
  std::map<FileId, pid_t> holders;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952953 0 EOF"; waiters' lines have "->" after the number.
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    // A waiter's line reads "->" as its kind and is skipped, so only actual holders are kept.
    if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    // The file field is hex major, hex minor and decimal inode; makedev joins the first two into
    // the dev_t that stat reports, so the keys compare with st_dev.
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    holders[{makedev(major_number, minor_number), inode}] = static_cast<pid_t>(pid);
  }
  return holders;
}

SceneFolder Describe(const fs::path& directory, const std::map<FileId, pid_t>& holders) {
  SceneFolder folder;
  folder.name = directory.filename().string();
  folder.directory = directory.string();
  folder.journaled = FolderHoldsJournal(folder.directory);
  folder.last_change = LastChangeOf(folder.directory);
  struct stat lock = {};
  // No lock file, or one that no process holds, leaves holder at 0.
  if (::stat((directory / "lock").c_str(), &lock) == 0) {
    const auto holder = holders.find({lock.st_dev, lock.st_ino});
    if (holder != holders.end()) folder.holder = holder->second;
  }
  return folder;
}

}  // namespace

bool FolderHoldsJournal(const std::string& directory) {
  std::error_code error;
  // An unreadable or missing directory iterates as empty and gives false.
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    if (entry.path().filename() != "lock") return true;
  }
  return false;
}

fs::file_time_type LastChangeOf(const std::string& directory) {
  std::error_code error;
  fs::file_time_type last_change = fs::last_write_time(directory, error);
  bool dated_by_journal = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    if (entry.path().filename() == "lock") continue;
    std::error_code time_error;
    const fs::file_time_type changed = entry.last_write_time(time_error);
    if (time_error) continue;
    // The first readable journal file replaces the folder's own time even when it is older; later
    // ones only raise it. A folder at time 10 holding one file at time 9 gives 9.
    if (!dated_by_journal || changed > last_change) last_change = changed;
    dated_by_journal = true;
  }
  return last_change;
}

std::vector<SceneFolder> SceneFoldersIn(const std::string& state_dir) {
  const std::map<FileId, pid_t> holders = FlockHolders();
  std::vector<SceneFolder> folders;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(state_dir, error)) {
    std::error_code type_error;
    if (entry.is_directory(type_error)) folders.push_back(Describe(entry.path(), holders));
  }
  std::sort(folders.begin(), folders.end(), [](const SceneFolder& a, const SceneFolder& b) {
    // Equal times fall back to name order, which keeps the listing stable between calls.
    return a.last_change != b.last_change ? a.last_change > b.last_change : a.name < b.name;
  });
  return folders;
}

std::string FamilySceneName(int number) {
  return number <= 1 ? "default" : "default-" + std::to_string(number);
}

bool IsFamilyScene(const std::string& name) {
  if (name == "default") return true;
  const std::string prefix = "default-";
  // Nine digits at most keep stoi within int. "default-2" passes; "default-02" fails on its
  // leading zero and "default-1" on being below 2, so only names that FamilySceneName makes are
  // accepted.
  if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 9) return false;
  const std::string number = name.substr(prefix.size());
  return number.find_first_not_of("0123456789") == std::string::npos && number[0] != '0' && std::stoi(number) >= 2;
}

}  // namespace tesk::server
