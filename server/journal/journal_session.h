#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "server/journal/scene_diff.h"
#include "server/journal/scene_journal.h"
#include "server/options.h"
#include "server/scene_changes.h"

namespace tesk::server {

// The journal as the server runs it: taken at start (one server per scene),
// replayed by --resume, and written after every change before its reply leaves.
class JournalSession {
 public:
  // Opens and locks the journal of the scene the options name, or without a
  // name, of a scene of the default family: with --resume the most recently
  // changed one that no server holds, else (or when there is none) a fresh
  // one. Then removes the family's old scenes. False, with error set, when
  // it cannot be used: no state directory, a bad scene name, or another
  // server on the named scene.
  bool Open(const ServerOptions& options, std::string& error);

  const std::string& scene_name() const { return scene_name_; }

  // Replays the journaled scene into the empty live scene, logs what came
  // back and what did not, and keeps that for the first describe_scene.
  // False when there is nothing to resume; the starting scene is then built
  // as usual.
  bool Resume();

  // Journals from the scene as it stands, and from now on every change that
  // changes reports. An earlier journal of this scene that was not resumed is
  // kept aside first, not overwritten.
  bool Begin(SceneChanges& changes, std::string& error);

  // Puts the change from before to after on disk (a SceneChanges listener).
  // False, with error saying why for the client, when it could not.
  bool Record(const std::string& before, const std::string& after, std::string& error);

  // reply, with what the resume brought back added to its note when request
  // is the first describe_scene call since the resume.
  std::string AddRestoreNote(const std::string& request, std::string reply);

 private:
  const SceneStatements& StatementsOf(const std::string& script);

  bool OpenFamilyScene(const std::string& state_dir, bool resume, std::string& error);

  SceneJournal journal_;
  std::string scene_name_;
  // --resume found no family scene free to resume and took a fresh one.
  bool nothing_to_resume_ = false;
  bool resumed_ = false;
  // After a failed write the journal holds the scene before the refused
  // change, which the live scene may not match exactly; a whole-scene
  // record puts them back in step.
  bool whole_scene_next_ = false;
  std::string statements_script_;
  SceneStatements statements_;

  std::atomic<bool> note_pending_{false};
  std::mutex note_mutex_;
  std::string note_;
};

}  // namespace tesk::server
