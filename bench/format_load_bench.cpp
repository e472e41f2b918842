// Loading the field's big files through the ordinary loader, side by side
// with VTK's own readers on the same file in one run: a 256^3 float32
// three-component raw field (vtkImageReader2), a ~100 MB zlib-compressed
// appended .vti (vtkXMLImageDataReader) and a .vtu of a million hexahedra
// with a point scalar and a point vector (vtkXMLUnstructuredGridReader).
// The VTK peer runs in /usr/bin/python3 (bench/vtk_peer_load.py; Debian's
// python3-vtk9 and python3-numpy, scripts/install-deps.sh --bench) as a child
// process; only its reader.Update() is timed (manual time), and its peak is
// the growth of that process's peak resident memory during the Update().
// The files are written once into the temporary directory (the VTK files by
// VTK's writers, through the same script) and removed when the run ends.
//
// After the runs a summary sets each VTK reader beside ours: CPU time per
// load (a reader that used more threads than one would show it here) and
// peak memory.
//
// Counters: file_MB, samples_MB (what the file's arrays take uncompressed),
// peak_MB (the growth of the peak resident memory during the load) and
// peak_per_sample_byte; bytes per second are of samples.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <numeric>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "bench/bench_main.h"
#include "bench/load_measure.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/io/data_formats.h"

namespace {

constexpr int kIterations = 3;
constexpr int kFieldSide = 256;
constexpr int kFieldComponents = 3;
// 296^3 float32 samples: 99 MiB.
constexpr int kImageSide = 296;
// 100^3 hexahedra.
constexpr int kCellSide = 100;

const std::string kPeerScript = std::string(TESK_BENCH_SOURCE_DIR) + "/vtk_peer_load.py";

// What each case's loads cost, by case and reader ("ours", "vtk"), for the summary.
struct Figures {
  double cpuSeconds = 0;
  int64_t peakBytes = 0;
};
std::map<std::string, std::map<std::string, Figures>>& Recorded() {
  static std::map<std::string, std::map<std::string, Figures>> recorded;
  return recorded;
}

struct BenchFile {
  std::string path;
  int64_t sampleBytes = 0;
};

std::set<std::string>& Written() {
  static std::set<std::string> written;
  return written;
}

void RemoveWritten() {
  std::error_code code;
  for (const std::string& path : Written()) std::filesystem::remove(path, code);
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("tesk_format_load_bench_" + name)).string();
}

void Remember(const std::string& path) {
  if (Written().empty()) std::atexit(RemoveWritten);
  Written().insert(path);
}

// Runs command and returns what it printed; exits the run when it fails.
std::string Run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) std::abort();
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, got);
  if (pclose(pipe.release()) != 0) {
    std::fprintf(stderr, "failed: %s\n%s\n", command.c_str(), output.c_str());
    std::exit(1);
  }
  return output;
}

// The numbers after each line that starts with key.
std::vector<double> Values(const std::string& output, const std::string& key) {
  std::vector<double> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + " ", 0) == 0) values.push_back(std::stod(line.substr(key.size() + 1)));
  return values;
}

// A velocity-like field, x fastest, three float components a point.
const BenchFile& RawField() {
  static const BenchFile file = [] {
    BenchFile made{TempPath("field_256x256x256_float32_scalar3.raw"),
                   int64_t{kFieldSide} * kFieldSide * kFieldSide * kFieldComponents * 4};
    Remember(made.path);
    std::ofstream out(made.path, std::ios::binary);
    std::vector<float> plane(static_cast<std::size_t>(kFieldSide) * kFieldSide * kFieldComponents);
    for (int k = 0; k < kFieldSide; ++k) {
      for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<float>((i * 7 + k) % 1000) * 0.01f;
      out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size() * 4));
    }
    return made;
  }();
  return file;
}

BenchFile WrittenByVtk(const std::string& mode, const std::string& name, int side) {
  BenchFile made{TempPath(name), 0};
  Remember(made.path);
  const std::vector<double> bytes =
      Values(Run("/usr/bin/python3 '" + kPeerScript + "' " + mode + " '" + made.path + "' " + std::to_string(side)),
             "samples_bytes");
  if (bytes.size() != 1) std::abort();
  made.sampleBytes = static_cast<int64_t>(bytes[0]);
  return made;
}

const BenchFile& ImageFile() {
  static const BenchFile file = WrittenByVtk("write-vti", "image.vti", kImageSide);
  return file;
}

const BenchFile& CellFile() {
  static const BenchFile file = WrittenByVtk("write-vtu", "hexahedra.vtu", kCellSide);
  return file;
}

void SetCounters(benchmark::State& state, const BenchFile& file, int64_t peak) {
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file.path)) / (1 << 20);
  state.counters["samples_MB"] = static_cast<double>(file.sampleBytes) / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_per_sample_byte"] = static_cast<double>(peak) / static_cast<double>(file.sampleBytes);
  state.SetBytesProcessed(state.iterations() * file.sampleBytes);
}

// Times the loads of the file through the loader, with their counters.
void MeasureLoads(benchmark::State& state, const std::string& what, const BenchFile& file) {
  const int64_t peak = bench::MeasureLoads(state, file.path);
  SetCounters(state, file, peak);
  Recorded()[what]["ours"].peakBytes = peak;
}

// Loads the file through the loader, once checked, then timed.
void MeasureOurs(benchmark::State& state, const std::string& what, const BenchFile& file, const char* extension) {
  if (!Qorn::io::FindDataFormat(extension)) {
    state.SkipWithError((std::string("no .") + extension + " reader").c_str());
    return;
  }
  const Qorn::io::DataParse check = Qorn::io::LoadDataFile(file.path);
  if (!check.error.empty()) {
    state.SkipWithError(check.error.c_str());
    return;
  }
  MeasureLoads(state, what, file);
}

// Runs the VTK peer once for all iterations; each iteration reports its Update()'s seconds.
void MeasurePeer(benchmark::State& state, const std::string& what, const BenchFile& file, const std::string& reader,
                 const std::string& layout = "") {
  const std::string output = Run("/usr/bin/python3 '" + kPeerScript + "' load " + reader + " '" + file.path + "' " +
                                 std::to_string(kIterations) + " " + layout);
  const std::vector<double> seconds = Values(output, "seconds");
  const std::vector<double> cpuSeconds = Values(output, "cpu_seconds");
  const std::vector<double> peak = Values(output, "peak_bytes");
  if (seconds.size() != kIterations || cpuSeconds.size() != kIterations || peak.size() != 1) std::abort();
  std::size_t next = 0;
  for (auto _ : state) state.SetIterationTime(seconds[next++]);
  SetCounters(state, file, static_cast<int64_t>(peak[0]));
  Recorded()[what]["vtk"] = {std::accumulate(cpuSeconds.begin(), cpuSeconds.end(), 0.0) / kIterations,
                             static_cast<int64_t>(peak[0])};
}

// Ours beside VTK's, for each case both ran.
void PrintSummary(const tesk_bench::CpuSeconds& times) {
  bool header = false;
  for (auto& [what, readers] : Recorded()) {
    const auto ours = times.find("BM_" + what + "_Ours/iterations:" + std::to_string(kIterations) + "/real_time");
    if (ours == times.end() || !readers.count("ours") || !readers.count("vtk")) continue;
    if (!header) std::printf("\nVTK's readers beside ours (CPU time a load; peak resident growth)\n");
    header = true;
    const Figures& vtk = readers["vtk"];
    std::printf("  %s: CPU ours %.1f ms, VTK %.1f ms (VTK / ours %.2f); peak ours %.1f MB, VTK %.1f MB\n",
                what.c_str(), ours->second * 1e3, vtk.cpuSeconds * 1e3, vtk.cpuSeconds / ours->second,
                static_cast<double>(readers["ours"].peakBytes) / (1 << 20), static_cast<double>(vtk.peakBytes) / (1 << 20));
  }
}
const bool kSummaryAdded = tesk_bench::AddSummary(PrintSummary);

void BM_RawField_Ours(benchmark::State& state) {
  const BenchFile& file = RawField();
  const Qorn::io::DataParse check = Qorn::io::LoadDataFile(file.path);
  const auto* grid = std::get_if<Qorn::data::SharedScalarGrid>(&check.data);
  // The field must arrive whole, as one three-component array, before its loads are timed.
  if (!check.error.empty() || !grid || (*grid)->arrays.points.size() != 1 ||
      (*grid)->arrays.points[0]->components != kFieldComponents ||
      (*grid)->arrays.points[0]->values.byteSize() != static_cast<std::size_t>(file.sampleBytes) ||
      (*grid)->arrays.points[0]->value(kFieldSide * kFieldSide - 1, 2) != static_cast<float>((kFieldSide * kFieldSide * 3 - 1) * 7 % 1000) * 0.01f)
    std::abort();
  MeasureLoads(state, "RawField", file);
  state.SetLabel("tesk .raw loader");
}

void BM_RawField_Vtk(benchmark::State& state) {
  const std::string side = std::to_string(kFieldSide);
  MeasurePeer(state, "RawField", RawField(), "raw", side + " " + side + " " + side + " float32 " + std::to_string(kFieldComponents));
  state.SetLabel("vtkImageReader2");
}

void BM_ZlibImage_Ours(benchmark::State& state) {
  MeasureOurs(state, "ZlibImage", ImageFile(), "vti");
  state.SetLabel("tesk .vti loader");
}

void BM_ZlibImage_Vtk(benchmark::State& state) {
  MeasurePeer(state, "ZlibImage", ImageFile(), "vti");
  state.SetLabel("vtkXMLImageDataReader");
}

void BM_Hexahedra_Ours(benchmark::State& state) {
  MeasureOurs(state, "Hexahedra", CellFile(), "vtu");
  state.SetLabel("tesk .vtu loader");
}

void BM_Hexahedra_Vtk(benchmark::State& state) {
  MeasurePeer(state, "Hexahedra", CellFile(), "vtu");
  state.SetLabel("vtkXMLUnstructuredGridReader");
}

BENCHMARK(BM_RawField_Ours)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_RawField_Vtk)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseManualTime();
BENCHMARK(BM_ZlibImage_Ours)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ZlibImage_Vtk)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseManualTime();
BENCHMARK(BM_Hexahedra_Ours)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_Hexahedra_Vtk)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseManualTime();

}  // namespace
