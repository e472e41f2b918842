#include "server/journal/old_scenes.h"

#include "server/journal/scene_folders.h"
#include "server/journal/scene_lock.h"

namespace tesk::server {

std::vector<std::string> RemoveOldFamilyScenes(const std::string& state_dir, std::filesystem::file_time_type now,
                                               std::chrono::hours max_age, size_t keep) {
  std::vector<std::string> removed;
  size_t seen = 0;
  for (const SceneFolder& folder : SceneFoldersIn(state_dir)) {
    if (folder.name == "default" || !IsFamilyScene(folder.name)) continue;
    if (++seen <= keep || now - folder.last_change < max_age || folder.holder != 0) continue;
    SceneLock lock;
    std::string detail;
    if (lock.Take(folder.directory, detail) != SceneLock::Outcome::Taken) continue;
    // Resumed and changed by a server that has gone again since the look
    // above; a folder another server removed meanwhile was just made again
    // by the lock, empty, and goes too.
    if (FolderHoldsJournal(folder.directory) && now - LastChangeOf(folder.directory) < max_age) continue;
    if (lock.RemoveFolder()) removed.push_back(folder.name);
  }
  return removed;
}

}  // namespace tesk::server
