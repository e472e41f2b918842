/*
 * Ties a scene's journal to the server's life. Open chooses and locks a scene directory, Resume
 * replays its records into the live scene and prepares a note, and Begin starts a new generation
 * and registers Record with SceneChanges. Record writes each change as a statement difference when
 * it can, and as the whole scene otherwise. AddRestoreNote adds the note to the first successful
 * describe_scene reply. Begin reads resumed_, so Resume, when used, comes before it.
 */
#include "server/journal/journal_session.h"

#include <filesystem>
#include <utility>

#include "mcp/json/json_value.h"
#include "server/journal/journal_replay.h"
#include "server/journal/old_scenes.h"
#include "server/journal/scene_choice.h"
#include "server/log.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/object.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
  return joined;
}

bool IsDescribeSceneCall(const std::string& request) {
  std::string parse_error;
  const VMCPJsonValue message = VMCPJsonValue::parse(request, &parse_error);
  return message["method"].asString("") == "tools/call" &&
         message["params"]["name"].asString("") == "describe_scene";
}

}  // namespace

bool JournalSession::Open(const ServerOptions& options, std::string& error) {
  // An explicit --state directory wins; otherwise an empty DefaultStateDirectory result means
  // there is nowhere to keep the journal.
  const std::string state_dir = options.state_dir.empty() ? DefaultStateDirectory() : options.state_dir;
  if (state_dir.empty()) {
    error = "no state directory for the journal: set XDG_STATE_HOME or HOME, or pass --state DIR (or --no-journal)";
    return false;
  }
  if (options.scene_name.empty()) {
    if (!OpenFamilyScene(state_dir, options.resume, error)) return false;
  } else {
    if (std::string problem = SceneNameProblem(options.scene_name); !problem.empty()) {
      error = "--scene: " + problem;
      return false;
    }
    scene_name_ = options.scene_name;
    if (!journal_.Open(state_dir, options.scene_name, error)) return false;
  }
  // Old family scenes are removed on every successful open, named or not.
  for (const std::string& removed : RemoveOldFamilyScenes(state_dir, std::filesystem::file_time_type::clock::now())) {
    Log(LogLevel::Info, "removed the old scene '" + removed + "' from '" + state_dir + "'");
  }
  return true;
}

bool JournalSession::OpenFamilyScene(const std::string& state_dir, bool resume, std::string& error) {
  SceneLock lock;
  // When resume is asked but no scene is free, a fresh scene is taken and nothing_to_resume_ is
  // set so that Resume can tell the client.
  if (resume && TakeResumableFamilyScene(state_dir, lock, scene_name_)) {
    journal_.Open(std::move(lock));
    return true;
  }
  if (!TakeFreshFamilyScene(state_dir, lock, scene_name_, error)) return false;
  journal_.Open(std::move(lock));
  if (resume) {
    nothing_to_resume_ = true;
    Log(LogLevel::Info, "no scene in '" + state_dir + "' is free to resume (other servers hold the ones there are, or "
                        "there are none); starting the new scene '" + scene_name_ + "'");
  }
  return true;
}

bool JournalSession::Resume() {
  // A note is still left pending, so describe_scene tells the client its resume started a new
  // scene.
  if (nothing_to_resume_) {
    note_ = "No earlier scene was free to resume (other tesk-mcp servers hold the ones there are, or there are "
            "none), so this is a new scene, '" + scene_name_ + "'.";
    note_pending_ = true;
    return false;
  }
  ReadRecords read;
  std::string error;
  // A failed Read with an empty error is logged only as having nothing to resume.
  if (!journal_.Read(read, error)) {
    if (!error.empty()) Log(LogLevel::Error, "cannot resume: " + error);
    Log(LogLevel::Info, "nothing to resume for the scene '" + scene_name_ + "' in '" + journal_.directory() + "'");
    return false;
  }
  Qorn::RegisterBuiltinCreators();
  Qorn::RegisterFileCreators();
  std::vector<std::string> problems;
  for (size_t i = 0; i < read.records.size(); ++i) {
    // Errors name their origin: the first record is snapshot.tsk, and the third, for example, is
    // "journal.log record 2".
    const std::string source = i == 0 ? journal_.directory() + "/snapshot.tsk"
                                      : journal_.directory() + "/journal.log record " + std::to_string(i);
    ReplayRecord(read.records[i], source, problems);
  }
  for (std::string& missing : DataFilesNotLoaded()) problems.push_back(std::move(missing));

  const size_t objects = Qorn::SceneObjects().size();
  // Every record after the first counts as a change since the snapshot, so three records report 2
  // changes.
  std::string summary = "resumed the scene '" + scene_name_ + "' from '" + journal_.directory() + "': " +
                        std::to_string(objects) + " objects, " + std::to_string(read.records.size() - 1) +
                        " changes after the last snapshot";
  if (read.ignored_bytes > 0) {
    summary += "; a last record cut short by a crash (" + std::to_string(read.ignored_bytes) +
               " bytes, never acknowledged) was left out";
  }
  Log(LogLevel::Info, summary);
  for (const std::string& problem : problems) Log(LogLevel::Warning, "did not come back: " + problem);

  note_ = "This scene was restored from the journal of an earlier session: " + std::to_string(objects) +
          " objects, as they were after its last acknowledged change.";
  if (!problems.empty()) note_ += " Not everything came back: " + Joined(problems, "; ") + ".";
  note_pending_ = true;
  resumed_ = true;
  return true;
}

bool JournalSession::Begin(SceneChanges& changes, std::string& error) {
  // An earlier journal that was not replayed is set aside before a new generation starts.
  if (!resumed_ && journal_.SetPreviousAside()) {
    Log(LogLevel::Warning, "the scene '" + scene_name_ + "' had a journal that was not resumed; it is kept as '" +
                               journal_.directory() + "/previous-*' (start with --resume to continue a scene)");
  }
  // The same script seeds the journal's generation and SceneChanges, so the first change is diffed
  // against what the journal holds.
  const std::string scene_script = Qorn::io::SceneScript();
  if (!journal_.StartGeneration(scene_script, error)) return false;
  changes.Start(scene_script);
  changes.Listen([this](const std::string& before, const std::string& after, std::string& why) {
    return Record(before, after, why);
  });
  Log(LogLevel::Info, "journaling the scene '" + scene_name_ + "' to '" + journal_.directory() + "'");
  return true;
}

const SceneStatements& JournalSession::StatementsOf(const std::string& script) {
  // When a change's before equals the last after, the cached split is reused, so each script in a
  // chain is split once.
  if (script != statements_script_) {
    statements_ = SplitSceneScript(script);
    statements_script_ = script;
  }
  return statements_;
}

bool JournalSession::Record(const std::string& before, const std::string& after, std::string& error) {
  JournalRecord record{RecordKind::Scene, after};
  if (!whole_scene_next_) {
    const SceneStatements& was = StatementsOf(before);
    SceneStatements is = SplitSceneScript(after);
    // A nullopt from SceneDiff keeps the whole-scene record; an empty difference means nothing is
    // written.
    if (std::optional<std::string> changes = SceneDiff(was, is)) record = {RecordKind::Changes, std::move(*changes)};
    // The cache moves on to after even if the write fails; whole_scene_next_ then keeps the next
    // record from depending on it.
    statements_ = std::move(is);
    statements_script_ = after;
  }
  if (record.kind == RecordKind::Changes && record.script.empty()) return true;
  std::string write_error;
  if (journal_.Append(record, after, write_error)) {
    whole_scene_next_ = false;
    return true;
  }
  // After a failed append the next record holds the whole scene, so replay never rests on a
  // difference from a state the journal may lack.
  whole_scene_next_ = true;
  error = "the change was undone because it could not be saved to the scene's journal (" + write_error +
          "); free some disk space and try again, or restart tesk-mcp with --no-journal";
  return false;
}

std::string JournalSession::AddRestoreNote(const std::string& request, std::string reply) {
  // note_pending_ is only a quick check; note_ is checked again under note_mutex_, so only one
  // reply gets the note.
  if (!note_pending_ || !IsDescribeSceneCall(request)) return reply;
  std::lock_guard<std::mutex> lock(note_mutex_);
  if (note_.empty()) return reply;
  std::string parse_error;
  VMCPJsonValue envelope = VMCPJsonValue::parse(reply, &parse_error);
  VMCPJsonValue& content = envelope["result"]["content"];
  // Any reply shape other than one item with successful tool text is returned as is, and the note
  // waits for a later call.
  if (content.asArray().size() != 1) return reply;
  VMCPJsonValue item = content.asArray()[0];
  VMCPJsonValue tool_reply = VMCPJsonValue::parse(item["text"].asString(""), &parse_error);
  if (!tool_reply["success"].asBool(false)) return reply;
  const std::string cut_note = tool_reply["note"].asString("");
  // The restore note follows any note the tool gave, after a space.
  tool_reply["note"] = cut_note.empty() ? note_ : cut_note + " " + note_;
  item["text"] = tool_reply.dump();
  VMCPJsonValue items = VMCPJsonValue::MakeArray();
  items.push_back(item);
  content = items;
  // The note is cleared only once it has been inserted, so it is shown once.
  note_.clear();
  note_pending_ = false;
  return envelope.dump();
}

}  // namespace tesk::server
