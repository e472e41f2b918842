#pragma once

#include <string>
#include <vector>

#include "tesk/io/data_formats.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// One step of a time series: the file that holds it and, for files that
// hold several steps (Exodus), which of them; and its time.
struct SeriesStep {
  std::string file;
  int stepInFile = -1;  // -1: the file is the step
  double time = 0.0;
};

// True when path names a series rather than one file: a '*' in its file name
// (numbered files, "run_*.vti") or a .pvd collection. An Exodus file is a
// series when it has several time steps (SeriesStepsOf says).
bool IsSeriesPattern(const std::string& path);

// The steps path names, in order: the files a '*' in the file name matches,
// sorted by the number each has where the '*' stands (then by name), with
// their index as time; the datasets of a .pvd collection, by time, named
// relative to it; the time steps of an Exodus file that has several. A
// single step for any other file. The error names the path: no file matches, a bad collection,
// files of several formats.
ParseResult<std::vector<SeriesStep>> SeriesStepsOf(const std::string& path);

// The time steps a file holds itself (an Exodus file's), when it holds more
// than one; empty otherwise.
std::vector<SeriesStep> StepsWithin(const std::string& path);

// Reads one step.
DataParse ReadSeriesStep(const SeriesStep& step);

}  // namespace Qorn::io
