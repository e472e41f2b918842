#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tesk/io/data_formats.h"

namespace bench {

// The process's peak resident memory, in bytes, since the last reset.
inline int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Loads path through the ordinary loader once per iteration, timing only the
// load, and sets the counters file_MB and peak_MB (the growth of the
// process's peak resident memory during the last load) and the bytes
// processed. Returns that growth in bytes.
inline int64_t MeasureLoads(benchmark::State& state, const std::string& path) {
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetPeakResident();
    const int64_t base = PeakResidentBytes();
    state.ResumeTiming();
    Qorn::io::DataParse parse = Qorn::io::LoadDataFile(path);
    benchmark::DoNotOptimize(parse.data);
    state.PauseTiming();
    peak = PeakResidentBytes() - base;
    parse = {};
    state.ResumeTiming();
  }
  const auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.counters["file_MB"] = static_cast<double>(fileBytes) / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.SetBytesProcessed(state.iterations() * fileBytes);
  return peak;
}

}  // namespace bench
