#pragma once

#include <cstdint>
#include <string>

#include "server/journal/journal_records.h"
#include "server/journal/scene_lock.h"

namespace tesk::server {

// The journal of one named scene, in its own folder of the state directory:
//   lock          held (flock) by the one server that writes this journal
//   snapshot.tsk  the whole scene at the start of a generation, replaced atomically
//   journal.log   the records since that snapshot, appended and flushed one by one
// The snapshot's and the log's first lines name their generation; a log of
// another generation than the snapshot is left over from a compaction that a
// crash cut short, and is already in the snapshot.
class SceneJournal {
 public:
  SceneJournal() = default;
  ~SceneJournal();
  SceneJournal(const SceneJournal&) = delete;
  SceneJournal& operator=(const SceneJournal&) = delete;

  // Creates state_dir/scene when missing and takes its lock. False with error
  // set when it cannot, or when another process holds the lock.
  bool Open(const std::string& state_dir, const std::string& scene, std::string& error);
  // Journals in the folder of a lock already taken.
  void Open(SceneLock lock);

  // The journaled scene: the snapshot as a "scene" record, then the log's
  // intact records. False when there is no journal yet (read is then empty)
  // or it cannot be read (error set).
  bool Read(ReadRecords& read, std::string& error);

  // Moves an existing journal aside (to previous-snapshot.tsk and
  // previous-journal.log), for a server that starts a new scene under a
  // name that has one. True when there was one.
  bool SetPreviousAside();

  // Starts a new generation: the snapshot becomes script, the log empty.
  bool StartGeneration(const std::string& script, std::string& error);

  // Puts record on disk. scene_script is the whole scene after it: the next
  // generation's snapshot when the log has grown enough to be compacted, or
  // when an earlier failure left the log unfit to append to. Returns false,
  // with error set, when the change is not on disk; the journal then still
  // holds the scene as it was before record.
  bool Append(const JournalRecord& record, const std::string& scene_script, std::string& error);

  const std::string& directory() const { return lock_.directory(); }
  uint64_t log_bytes() const { return log_bytes_; }

 private:
  std::string PathOf(const char* file) const { return directory() + "/" + file; }
  void CloseLog();

  SceneLock lock_;
  int log_fd_ = -1;  // -1 while the log is unfit to append to
  uint64_t generation_ = 0;
  uint64_t log_bytes_ = 0;
  uint64_t snapshot_bytes_ = 0;
};

// The journaled scene in directory, as SceneJournal::Read gives it, read
// without its lock (so perhaps while its server writes it); generation is
// the snapshot's.
bool ReadJournalFiles(const std::string& directory, ReadRecords& read, uint64_t& generation, std::string& error);

// The state directory a server uses when none is given: $XDG_STATE_HOME/tesk-mcp,
// else ~/.local/state/tesk-mcp. Empty when neither variable is set.
std::string DefaultStateDirectory();

// Empty when name can name a scene (a plain file name), else why not.
std::string SceneNameProblem(const std::string& name);

}  // namespace tesk::server
