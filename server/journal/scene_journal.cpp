/*
 * Keeps one scene's journal in its locked folder: a snapshot of the whole scene and an append-only
 * log of the records since it, both headed by a generation number. A server opens the journal,
 * taking the lock, then either reads it back or sets it aside, and StartGeneration writes a fresh
 * pair. Append then adds framed records one by one, each flushed before it returns, and starts a
 * new generation when the log has grown too large or an earlier failure left it unusable. A log
 * counts only when its generation matches the snapshot's.
 */
#include "server/journal/scene_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "tesk/io/atomic_file.h"

namespace tesk::server {
namespace {

constexpr char kSnapshotFile[] = "snapshot.tsk";
constexpr char kLogFile[] = "journal.log";
constexpr char kSnapshotHeader[] = "# tesk-journal snapshot ";
constexpr char kLogHeader[] = "# tesk-journal log ";
// The log is folded into a new snapshot once it outgrows twice the snapshot
// and this much more, so a small scene is not rewritten after every change.
constexpr uint64_t kCompactionSlack = 1 << 20;

std::string ErrnoText() { return std::strerror(errno); }

// Loops because write may take only part of the bytes, or may be interrupted before writing any.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return true;
}

// Splits "<header><generation>\n<rest>"; false when bytes do not start so.
bool SplitHeader(const std::string& bytes, const std::string& header, uint64_t& generation, std::string& rest) {
  const size_t line_end = bytes.find('\n');
  if (bytes.rfind(header, 0) != 0 || line_end == std::string::npos) return false;
  const std::string number = bytes.substr(header.size(), line_end - header.size());
  // Digits only means stoull sees no sign or space. Under the log header, a first line ending in 7
  // followed by the text "abc" gives generation 7 and rest "abc".
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  generation = std::stoull(number);
  rest = bytes.substr(line_end + 1);
  return true;
}

std::string HeaderLine(const char* header, uint64_t generation) {
  return header + std::to_string(generation) + "\n";
}

}  // namespace

std::string DefaultStateDirectory() {
  // XDG_STATE_HOME counts only when it is absolute; a relative value falls through to HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    return std::string(state) + "/tesk-mcp";
  }
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/tesk-mcp";
  return "";
}

std::string SceneNameProblem(const std::string& name) {
  if (name.empty()) return "a scene name cannot be empty";
  // Such names, joined to state_dir, would reach outside it or name the state directory itself; a
  // NUL would cut the path short at the system call.
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    return "'" + name + "' is not a plain name (no '/', not '.' or '..')";
  }
  if (name.size() > 200) return "a scene name is at most 200 bytes long";
  return "";
}

SceneJournal::~SceneJournal() { CloseLog(); }

void SceneJournal::CloseLog() {
  if (log_fd_ >= 0) ::close(log_fd_);
  log_fd_ = -1;
}

bool SceneJournal::Open(const std::string& state_dir, const std::string& scene, std::string& error) {
  const std::string directory = state_dir + "/" + scene;
  SceneLock lock;
  std::string detail;
  switch (lock.Take(directory, detail)) {
    case SceneLock::Outcome::Taken:
      Open(std::move(lock));
      return true;
    case SceneLock::Outcome::Held:
      error = "the scene '" + scene + "' is already open in another tesk-mcp (pid " +
              (detail.empty() ? std::string("unknown") : detail) + "), which journals it to '" + directory +
              "'; stop that server first, or pick another scene with --scene";
      return false;
    case SceneLock::Outcome::Failed:
      error = detail;
      return false;
  }
  return false;
}

void SceneJournal::Open(SceneLock lock) { lock_ = std::move(lock); }

bool ReadJournalFiles(const std::string& directory, ReadRecords& read, uint64_t& generation, std::string& error) {
  read = {};
  std::string snapshot_bytes;
  // No snapshot means no journal: the result is false with error left untouched, which tells this
  // case apart from an unreadable journal.
  if (!ReadFile(directory + "/" + kSnapshotFile, snapshot_bytes)) return false;
  JournalRecord snapshot{RecordKind::Scene, ""};
  if (!SplitHeader(snapshot_bytes, kSnapshotHeader, generation, snapshot.script)) {
    error = "'" + directory + "/" + kSnapshotFile + "' is not a journal snapshot";
    return false;
  }
  read.records.push_back(std::move(snapshot));
  std::string log_bytes, records;
  uint64_t log_generation = 0;
  // A missing, malformed or other-generation log is no error: the snapshot alone is then the
  // scene, as after a compaction that was cut short.
  if (ReadFile(directory + "/" + kLogFile, log_bytes) && SplitHeader(log_bytes, kLogHeader, log_generation, records) &&
      log_generation == generation) {
    ReadRecords logged = ParseRecords(records);
    for (JournalRecord& record : logged.records) read.records.push_back(std::move(record));
    read.ignored_bytes = logged.ignored_bytes;
  }
  return true;
}

bool SceneJournal::Read(ReadRecords& read, std::string& error) {
  uint64_t generation = 0;
  if (!ReadJournalFiles(directory(), read, generation, error)) return false;
  // The next generation must differ from this one, or this log could pass for its.
  generation_ = generation;
  return true;
}

bool SceneJournal::SetPreviousAside() {
  if (!std::filesystem::exists(PathOf(kSnapshotFile))) return false;
  std::error_code ignored;
  std::filesystem::rename(PathOf(kSnapshotFile), PathOf("previous-snapshot.tsk"), ignored);
  std::filesystem::rename(PathOf(kLogFile), PathOf("previous-journal.log"), ignored);
  return true;
}

bool SceneJournal::StartGeneration(const std::string& script, std::string& error) {
  // Closing first means that if anything below fails, log_fd_ stays -1 and the next Append retries
  // with a whole-scene generation.
  CloseLog();
  // With generation_ at 4 both files get 5. If the snapshot is written but the log is not, the old
  // log still says 4 and is ignored, and generation_ stays 4, so a retry writes 5 again.
  const uint64_t generation = generation_ + 1;
  // Snapshot first: until the new log is in place, the old one has the old
  // generation and is ignored, and the snapshot alone holds the scene.
  const std::string snapshot = HeaderLine(kSnapshotHeader, generation) + script;
  const std::string log = HeaderLine(kLogHeader, generation);
  if (!Qorn::io::WriteFileAtomically(PathOf(kSnapshotFile), snapshot, error) ||
      !Qorn::io::WriteFileAtomically(PathOf(kLogFile), log, error)) {
    return false;
  }
  generation_ = generation;
  const int fd = ::open(PathOf(kLogFile).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open '" + PathOf(kLogFile) + "': " + ErrnoText();
    return false;
  }
  log_fd_ = fd;
  // The header counts as log bytes, so a failed append truncates back no further than the header.
  log_bytes_ = log.size();
  snapshot_bytes_ = snapshot.size();
  return true;
}

bool SceneJournal::Append(const JournalRecord& record, const std::string& scene_script, std::string& error) {
  // With no usable log the record is not framed: scene_script already holds its change and becomes
  // the new snapshot.
  if (log_fd_ < 0) return StartGeneration(scene_script, error);
  const std::string framed = FrameRecord(record);
  if (!WriteAll(log_fd_, framed) || ::fdatasync(log_fd_) != 0) {
    error = "cannot write '" + PathOf(kLogFile) + "': " + ErrnoText();
    // A partial record would hide every later one from a reader: cut it off,
    // or start afresh with the next change.
    if (::ftruncate(log_fd_, static_cast<off_t>(log_bytes_)) != 0 || ::fdatasync(log_fd_) != 0) CloseLog();
    return false;
  }
  log_bytes_ += framed.size();
  // With a 100-byte snapshot, compaction starts once the log passes 200 + 1048576 bytes.
  if (log_bytes_ > 2 * snapshot_bytes_ + kCompactionSlack) {
    std::string compaction_error;
    // The change is on disk already; a failed compaction only means the
    // next change starts the generation instead.
    if (!StartGeneration(scene_script, compaction_error)) CloseLog();
  }
  return true;
}

}  // namespace tesk::server
