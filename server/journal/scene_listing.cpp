/*
 * Builds the text of the scene listing from the folders that SceneFoldersIn finds in state_dir, in
 * the order it returns them. Each folder gets one line: its name padded to the longest name, its
 * last change in local time, an object count read from its journal, and the pid of the server
 * holding it. The object count comes from reading the journal records without replaying them.
 */
#include "server/journal/scene_listing.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "server/journal/scene_folders.h"
#include "server/journal/scene_journal.h"

namespace tesk::server {
namespace {

std::string LocalTime(std::filesystem::file_time_type time) {
  // The file clock is first mapped to the system clock, because only the system clock converts to
  // time_t.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(time));
  std::tm local = {};
  ::localtime_r(&seconds, &local);
  char text[32];
  // The 19-character stamp plus its terminator fits the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Objects are made by "<> Name = new Creator" lines.
size_t MadeObjects(const std::string& script) {
  // A script that starts with "<> " counts once, then each newline followed by "<> " counts again;
  // "<> A = new X\n<> B = new Y" gives 2.
  size_t made = script.rfind("<> ", 0) == 0 ? 1 : 0;
  for (size_t at = script.find("\n<> "); at != std::string::npos; at = script.find("\n<> ", at + 1)) ++made;
  return made;
}

// A "changes" record only ever adds objects (a deletion is recorded as the
// whole scene), so the count follows the records without replaying them.
std::string ObjectCount(const std::string& directory) {
  ReadRecords read;
  uint64_t generation = 0;
  std::string error;
  // A failed read with no error text means no journal was found; one with text is shown as
  // unreadable.
  if (!ReadJournalFiles(directory, read, generation, error)) return error.empty() ? "no journal" : "unreadable";
  size_t objects = 0;
  for (const JournalRecord& record : read.records) {
    const size_t made = MadeObjects(record.script);
    // A scene record resets the count to its own objects, and a changes record adds to it: a scene
    // of 3 then a change making 2 gives 5, and a later scene of 1 gives 1.
    objects = record.kind == RecordKind::Scene ? made : objects + made;
  }
  return std::to_string(objects) + (objects == 1 ? " object" : " objects");
}

std::string Padded(std::string text, size_t width) {
  // Only pads: a longer text keeps its full length and pushes the rest of the line right.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

}  // namespace

std::string SceneListText(const std::string& state_dir) {
  const std::vector<SceneFolder> folders = SceneFoldersIn(state_dir);
  if (folders.empty()) return "No scenes in '" + state_dir + "' yet.\n";
  size_t name_width = 0;
  for (const SceneFolder& folder : folders) name_width = std::max(name_width, folder.name.size());
  std::string text = "Scenes in '" + state_dir + "', most recently changed first:\n";
  for (const SceneFolder& folder : folders) {
    const std::string held =
        folder.holder != 0 ? "held by the server with pid " + std::to_string(folder.holder) : "not held";
    text += "  " + Padded(folder.name, name_width) + "  changed " + LocalTime(folder.last_change) + "  " +
            Padded(ObjectCount(folder.directory), 12) + "  " + held + "\n";
  }
  return text + "Resume one with: tesk-mcp --resume --scene NAME\n";
}

}  // namespace tesk::server
