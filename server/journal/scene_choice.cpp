#include "server/journal/scene_choice.h"

#include <set>
#include <vector>

#include "server/journal/scene_folders.h"

namespace tesk::server {
namespace {

// Far more servers than one user runs; only stops a loop that something
// outside keeps from ending.
constexpr int kMostFamilyScenes = 100000;

}  // namespace

bool TakeFreshFamilyScene(const std::string& state_dir, SceneLock& lock, std::string& name, std::string& error) {
  // Folders with a journal are passed over before their lock is tried: taking
  // it even for a moment could turn away a server resuming that scene.
  std::set<std::string> journaled;
  for (const SceneFolder& folder : SceneFoldersIn(state_dir)) {
    if (folder.journaled) journaled.insert(folder.name);
  }
  for (int number = 1; number <= kMostFamilyScenes; ++number) {
    name = FamilySceneName(number);
    if (journaled.count(name)) continue;
    std::string detail;
    switch (lock.Take(state_dir + "/" + name, detail)) {
      case SceneLock::Outcome::Held:
        continue;
      case SceneLock::Outcome::Failed:
        error = detail;
        return false;
      case SceneLock::Outcome::Taken:
        // A server that took it after the look above may have journaled it and gone.
        if (!FolderHoldsJournal(lock.directory())) return true;
        lock.Release();
        continue;
    }
  }
  error = "no free scene name in '" + state_dir + "' (tried " + std::to_string(kMostFamilyScenes) + ")";
  return false;
}

bool TakeResumableFamilyScene(const std::string& state_dir, SceneLock& lock, std::string& name) {
  for (const SceneFolder& folder : SceneFoldersIn(state_dir)) {
    if (!IsFamilyScene(folder.name) || !folder.journaled || folder.holder != 0) continue;
    std::string detail;
    if (lock.Take(folder.directory, detail) != SceneLock::Outcome::Taken) continue;
    // Removed as too old by another server between the look and the lock,
    // and made again, empty, by the lock.
    if (!FolderHoldsJournal(lock.directory())) {
      lock.RemoveFolder();
      continue;
    }
    name = folder.name;
    return true;
  }
  return false;
}

}  // namespace tesk::server
