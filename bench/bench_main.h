#pragma once

#include <map>
#include <string>

// The one main every benchmark program links (bench_main.cpp). It sets the
// heap up as the server does, runs the selected benchmarks, and then prints
// how ours compares with each peer: a benchmark named "<what>/ours/<case>"
// is set against every "<what>/<peer>/<case>" of the run.
namespace tesk_bench {

// CPU seconds per iteration of each run, by run name; the median when the
// runs were repeated. CPU time, because on a shared machine the wall time
// mostly measures the wait for a core.
using CpuSeconds = std::map<std::string, double>;

using Summary = void (*)(const CpuSeconds& times);

// Adds a summary that main prints after the ratios. Meant for a namespace
// scope initialiser: `const bool kAdded = tesk_bench::AddSummary(Print);`.
bool AddSummary(Summary summary);

}  // namespace tesk_bench
