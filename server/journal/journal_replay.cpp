/*
 * Replays journal records into the live scene. ReplayRecord clears the scene for a scene record,
 * runs the script, then runs pending scheduler work. DataFilesNotLoaded collects the data file
 * objects whose load-error output holds text.
 */
#include "server/journal/journal_replay.h"

#include "tesk/io/file_data_object.h"
#include "tesk/io/run_script.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"

namespace tesk::server {

void ClearScene() {
  for (const auto& object : Qorn::SceneObjects()) object->remove();
  // Pending work runs right after the removals, before ReplayRecord runs any script.
  Qorn::VScheduler::runPending();
}

void ReplayRecord(const JournalRecord& record, const std::string& source, std::vector<std::string>& errors) {
  if (record.kind == RecordKind::Scene) ClearScene();
  Qorn::RunScript(source, record.script, errors);
  Qorn::VScheduler::runPending();
}

std::vector<std::string> DataFilesNotLoaded() {
  std::vector<std::string> missing;
  for (const auto& object : Qorn::SceneObjects()) {
    auto file = Tessel::DynamicCast<Qorn::DataFileObject>(object);
    if (!file) continue;
    auto error = file->getOutput(Qorn::DataFileObject::kLoadError);
    // An object with no error output, or with empty error text, is treated as loaded.
    const std::string why = error ? error->getValueAsText({}) : "";
    if (why.empty()) continue;
    missing.push_back("'" + file->name() + "' has no data: " + why);
  }
  return missing;
}

}  // namespace tesk::server
