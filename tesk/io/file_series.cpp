/*
 * Turns a path into the ordered steps of a time series and reads one step at a time. SeriesStepsOf
 * picks the source by the path alone: a '*' in the file name lists the folder for matching files,
 * a .pvd extension parses the collection, an Exodus extension asks the file for its step times,
 * and any other path is one step at time 0. Each SeriesStep carries a file and, when that file
 * holds several steps, the step's index. ReadSeriesStep uses that index to choose between loading
 * the whole file and reading one Exodus step.
 */
#include "tesk/io/file_series.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "tesk/io/exodus_format.h"
#include "tesk/io/pvd_collection.h"

namespace Qorn::io {

namespace {

// The number in name where the pattern's '*' stands, when name matches.
std::optional<std::string> MatchStar(const std::string& name, const std::string& before, const std::string& after) {
  // A name too short to hold both ends without them overlapping is refused: for "run_*.vti",
  // "run.vti" has 7 characters against 4 + 4. Otherwise the middle is what the '*' stands for,
  // "12" in "run_12.vti", and it may be empty or hold letters.
  if (name.size() < before.size() + after.size()) return std::nullopt;
  if (name.compare(0, before.size(), before) != 0) return std::nullopt;
  if (name.compare(name.size() - after.size(), after.size(), after) != 0) return std::nullopt;
  return name.substr(before.size(), name.size() - before.size() - after.size());
}

// Numbered files sort by their number ("run_10" after "run_9"), else by name.
bool NumericallyBefore(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
  // Digits only: an empty or lettered middle falls through to the comparison of whole paths.
  const auto digits = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (digits(a.first) && digits(b.first)) {
    const auto trimmed = [](const std::string& text) {
      // Leading zeros are dropped so that a shorter number is a smaller one: "9" against "10"
      // differs in length, 1 < 2, so run_9 comes first. "007" and "7" compare equal and fall to
      // the path; all zeros trims to empty, the smallest.
      const std::size_t first = text.find_first_not_of('0');
      return first == std::string::npos ? std::string() : text.substr(first);
    };
    const std::string x = trimmed(a.first), y = trimmed(b.first);
    if (x.size() != y.size()) return x.size() < y.size();
    if (x != y) return x < y;
  }
  return a.second < b.second;
}

ParseResult<std::vector<SeriesStep>> NumberedFiles(const std::string& path) {
  using Result = ParseResult<std::vector<SeriesStep>>;
  const std::filesystem::path pattern(path);
  const std::string name = pattern.filename().string();
  // NumberedFiles is only called with a '*' in the file name, so star is a real position and the
  // search from star + 1 looks past it.
  const std::size_t star = name.find('*');
  if (name.find('*', star + 1) != std::string::npos)
    return Result::Failure("'" + path + "': a series names its files with one '*' (as in run_*.vti)");
  if (pattern.parent_path().string().find('*') != std::string::npos)
    return Result::Failure("'" + path + "': only the file name may hold a '*', not its folders");
  const std::string before = name.substr(0, star), after = name.substr(star + 1);
  // A bare pattern such as "run_*.vti" lists the current folder.
  const std::filesystem::path folder = pattern.has_parent_path() ? pattern.parent_path() : ".";
  std::vector<std::pair<std::string, std::string>> matches;  // (what the '*' stands for, path)
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
    const std::string candidate = entry.path().filename().string();
    // Only regular files match; folders and other entries whose names fit are skipped.
    if (!entry.is_regular_file(code)) continue;
    if (auto number = MatchStar(candidate, before, after)) matches.emplace_back(*number, entry.path().string());
  }
  if (code) return Result::Failure("cannot list the folder of '" + path + "': " + code.message());
  if (matches.empty()) return Result::Failure("no file matches '" + path + "'");
  std::sort(matches.begin(), matches.end(), NumericallyBefore);
  Result result;
  // The time is the position after sorting, 0, 1, 2 and so on, not the number in the name, so gaps
  // in the numbering leave no gaps in time.
  for (std::size_t i = 0; i < matches.size(); ++i)
    result.value.push_back({matches[i].second, -1, static_cast<double>(i)});
  return result;
}

// A collection's datasets, one per time: of several parts at one time the
// first is read (the others would need a combined dataset).
ParseResult<std::vector<SeriesStep>> CollectionSteps(const std::string& path) {
  using Result = ParseResult<std::vector<SeriesStep>>;
  std::string bytes, error;
  if (!ReadWholeFile(path, bytes, error)) return Result::Failure(error);
  auto entries = ParsePvdCollection(bytes);
  if (!entries.ok()) return Result::Failure("'" + path + "': " + entries.error);
  if (entries.value.empty()) return Result::Failure("'" + path + "': the collection names no dataset");
  // Relative dataset names are resolved against the collection's own folder, not the current one.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  Result result;
  for (const PvdEntry& entry : entries.value) {
    // Only an entry right after one with the same time is skipped, so of the parts a collection
    // lists together for one time, the first is kept.
    if (!result.value.empty() && result.value.back().time == entry.time) continue;
    const std::filesystem::path file(entry.file);
    result.value.push_back({file.is_absolute() ? entry.file : (folder / file).lexically_normal().string(), -1,
                            entry.time});
  }
  return result;
}

bool HoldsTimeSteps(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  // Chosen by extension alone; the file is only opened when its times are asked for.
  return extension == "e" || extension == "ex2" || extension == "exo" || extension == "g";
}

}  // namespace

bool IsSeriesPattern(const std::string& path) {
  // An Exodus file is not caught here, since telling whether it holds several steps needs reading
  // it.
  return std::filesystem::path(path).filename().string().find('*') != std::string::npos || ExtensionOf(path) == "pvd";
}

ParseResult<std::vector<SeriesStep>> SeriesStepsOf(const std::string& path) {
  if (std::filesystem::path(path).filename().string().find('*') != std::string::npos) return NumberedFiles(path);
  if (ExtensionOf(path) == "pvd") return CollectionSteps(path);
  // An Exodus file with several times becomes those steps; one with fewer is read below as a
  // single file.
  if (std::vector<SeriesStep> steps = StepsWithin(path); !steps.empty()) {
    ParseResult<std::vector<SeriesStep>> within;
    within.value = std::move(steps);
    return within;
  }
  ParseResult<std::vector<SeriesStep>> single;
  single.value.push_back({path, -1, 0.0});
  return single;
}

std::vector<SeriesStep> StepsWithin(const std::string& path) {
  if (!HoldsTimeSteps(path)) return {};
  const std::vector<double> times = ExodusStepTimes(path);
  // A single time step makes no series: the file is then read whole, like any other.
  if (times.size() < 2) return {};
  std::vector<SeriesStep> steps;
  for (std::size_t i = 0; i < times.size(); ++i) steps.push_back({path, static_cast<int>(i), times[i]});
  return steps;
}

DataParse ReadSeriesStep(const SeriesStep& step) {
  // A file that is its own step goes through the usual loader, whatever its format; only a step
  // inside a file reads one Exodus step.
  if (step.stepInFile < 0) return LoadDataFile(step.file);
  ParseResult<data::TriangleMesh> mesh = ReadExodusStep(step.file, static_cast<std::size_t>(step.stepInFile));
  // A failed step gives empty data carrying the reader's message.
  if (!mesh.ok()) return DataParse{LoadedData(), mesh.error};
  return DataParse{data::Share(std::move(mesh.value)), ""};
}

}  // namespace Qorn::io
