#pragma once

#include <string>
#include <vector>

#include "server/journal/journal_records.h"

namespace tesk::server {

// Takes every object out of the live scene.
void ClearScene();

// Runs one record against the live scene and brings the scene up to date,
// as the server does after each message. A "scene" record first clears the
// scene. Lines that fail are appended to errors, named after source.
void ReplayRecord(const JournalRecord& record, const std::string& source, std::vector<std::string>& errors);

// One sentence per data file object whose file could not be read, naming
// the object, the file and why: what a replay could not bring back.
std::vector<std::string> DataFilesNotLoaded();

}  // namespace tesk::server
