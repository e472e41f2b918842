#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tesk::server {

// One scene's folder in a state directory, as seen from outside: read
// without taking its lock, so a server starting on it is never turned away.
struct SceneFolder {
  std::string name;
  std::string directory;
  // Whether it holds more than its lock: a journal, or one set aside.
  bool journaled = false;
  // When its journal last changed (the folder's own time when it has none).
  std::filesystem::file_time_type last_change;
  // The live server that holds it; 0 when none does.
  pid_t holder = 0;
};

// The scenes in state_dir, most recently changed first; empty when it has
// none or cannot be read.
std::vector<SceneFolder> SceneFoldersIn(const std::string& state_dir);

// Whether the scene folder holds more than its lock: a journal, or one set
// aside.
bool FolderHoldsJournal(const std::string& directory);

// When the scene in directory last changed: its journal's newest file, or
// the folder itself when it has none.
std::filesystem::file_time_type LastChangeOf(const std::string& directory);

// The scenes a server started without --scene takes: "default", then
// "default-2", "default-3" and so on.
std::string FamilySceneName(int number);
bool IsFamilyScene(const std::string& name);

}  // namespace tesk::server
