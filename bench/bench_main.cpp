// The shared main of the benchmark programs; see bench_main.h.
#include "bench/bench_main.h"

#include <malloc.h>

#include <cstdio>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

namespace tesk_bench {
namespace {

std::vector<Summary>& Summaries() {
  static std::vector<Summary> summaries;
  return summaries;
}

// Prints the runs as usual and keeps each one's CPU time per iteration.
class CpuTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times[name] = seconds;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_.insert(name);
        times[name] = seconds;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  CpuSeconds times;

 private:
  std::set<std::string> medians_;
};

struct SplitName {
  std::string what, who, rest;
};

// "<what>/<who>/<rest>", where <what> is the first part and <rest> may be empty.
bool Split(const std::string& name, SplitName* split) {
  const size_t first = name.find('/');
  if (first == std::string::npos) return false;
  const size_t second = name.find('/', first + 1);
  split->what = name.substr(0, first);
  split->who = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  split->rest = second == std::string::npos ? "" : name.substr(second);
  return true;
}

// One line per case of ours that has peers: each peer's CPU time divided by
// ours, so above 1 means ours is that many times faster.
void PrintRatios(const CpuSeconds& times) {
  std::map<std::string, std::map<std::string, double>> peers_by_case;
  for (const auto& [name, seconds] : times) {
    SplitName split;
    if (Split(name, &split) && split.who != "ours") peers_by_case[split.what + split.rest][split.who] = seconds;
  }
  bool header = false;
  for (const auto& [name, ours] : times) {
    SplitName split;
    if (!Split(name, &split) || split.who != "ours" || ours <= 0) continue;
    const auto peers = peers_by_case.find(split.what + split.rest);
    if (peers == peers_by_case.end()) continue;
    if (!header) std::printf("\nCPU-time ratios, peer / ours (above 1: ours is faster)\n");
    header = true;
    std::printf("  %s/*%s:", split.what.c_str(), split.rest.c_str());
    for (const auto& [peer, seconds] : peers->second) std::printf("  %s %.2f", peer.c_str(), seconds / ours);
    std::printf("\n");
  }
}

}  // namespace

bool AddSummary(Summary summary) {
  Summaries().push_back(summary);
  return true;
}

}  // namespace tesk_bench

int main(int argc, char** argv) {
  // As the server does: large buffers come back from the heap and stay
  // mapped, instead of fresh pages, which cost more than the work measured.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tesk_bench::CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tesk_bench::PrintRatios(reporter.times);
  for (const tesk_bench::Summary summary : tesk_bench::Summaries()) summary(reporter.times);
  benchmark::Shutdown();
  return 0;
}
