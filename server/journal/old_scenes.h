#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tesk::server {

// Every plain start makes a family scene of its own, so old ones would pile
// up: family scenes other than "default" that no server holds are removed
// once older than max_age, except the keep most recently changed ones,
// whatever their age. Each is removed only while holding its lock. Returns
// the names removed.
std::vector<std::string> RemoveOldFamilyScenes(const std::string& state_dir, std::filesystem::file_time_type now,
                                               std::chrono::hours max_age = std::chrono::hours(14 * 24),
                                               size_t keep = 10);

}  // namespace tesk::server
