// The heavy kernels report to the work monitor of their thread and stop,
// publishing nothing, once it is cancelled.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/data/analytic_grids.h"
#include "tesk/data/isosurface.h"
#include "tesk/data/mesh_smoothing.h"
#include "tesk/data/otsu_threshold.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/gzip_data.h"
#include "tests/tesk/io/gzip_fixture.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;

// Counts what it hears; cancels after `reports` of them (never at 0).
class CountingMonitor : public WorkMonitor {
 public:
  // With the default 0 the monitor only counts and never cancels.
  explicit CountingMonitor(int cancelAfter = 0) : cancelAfter_(cancelAfter) {}
  // Each report is recorded under the lock that cancelled also takes, so the count and the check
  // stay consistent across threads.
  void progress(double done, double total, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reports_;
    lastDone_ = done;
    lastTotal_ = total;
    messages_.push_back(message);
  }
  // True once the count reaches cancelAfter_; with 1, the first report cancels, so every later
  // check asks the kernel to stop.
  bool cancelled() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelAfter_ > 0 && reports_ >= cancelAfter_;
  }
  // These read without the lock; the tests call them only after the kernel has returned.
  int reports() const { return reports_; }
  double lastDone() const { return lastDone_; }
  double lastTotal() const { return lastTotal_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  // Mutable so the const cancelled can still lock it.
  mutable std::mutex mutex_;
  int cancelAfter_;
  int reports_ = 0;
  double lastDone_ = 0;
  double lastTotal_ = 0;
  std::vector<std::string> messages_;
};

// A blob isosurface, smoothed by one kernel and built with no monitor in the last test.
data::TriangleMesh Surface() {
  return data::Isosurface(data::GaussianBlobsGrid(40, data::DefaultBlobs()), 0.5f);
}

std::string TempFile(const std::string& bytes) {
  // Each test runs in a process of its own, perhaps beside the others.
  std::string path = testing::TempDir() + "data_work_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  // Binary mode keeps the bytes exactly as given.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

std::string NiftiVolume() {
  // A 16 x 16 x 16 volume with two bytes per voxel: the payload is 16 x 16 x 16 x 2 = 8192 bytes,
  // each set to 1.
  io_test::NiftiHeader header{{16, 16, 16}, 4, 16, {1, 1, 1}, 0, 0, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  return io_test::NiftiFile(header, std::string(16 * 16 * 16 * 2, '\1'));
}

// A file's bytes parsed as the format of extension parses them.
std::function<void()> Parse(const char* extension, std::string bytes) {
  // Extension and bytes are captured by value, so the returned call outlives its arguments and can
  // run once per test; the format found for the extension must parse without error.
  return [extension, bytes] {
    const io::DataParse parse = io::FindDataFormat(extension)->parse(bytes, std::string("work.") + extension);
    EXPECT_EQ(parse.error, "") << extension;
  };
}

// Header of an ASCII PLY holding one triangle; the vertices and face are appended where it is
// used.
constexpr char kTriangleHead[] = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";

// message is the first progress text the kernel must report; run performs one complete job.
struct Kernel {
  const char* name;
  const char* message;
  std::function<void()> run;
};

// Inputs in init-captures are built when the list is made, before any monitor is installed, so a
// run covers only the kernel's own step; grid sampling alone builds its grid inside run.
std::vector<Kernel> Kernels() {
  return {
      {"grid sampling", "sampling the grid", [] { data::GaussianBlobsGrid(40, data::DefaultBlobs()); }},
      {"isosurface", "computing the isosurface",
       [grid = data::GaussianBlobsGrid(40, data::DefaultBlobs())] { data::Isosurface(grid, 0.5f); }},
      {"Otsu threshold", "finding the threshold",
       [grid = data::GaussianBlobsGrid(40, data::DefaultBlobs())] { data::OtsuThreshold(grid); }},
      {"inflating", "inflating the data", [compressed = io_test::Gzip(std::string(1u << 20, 'x'))] {
         io::ByteSource source(compressed);
         io::GzipReader reader(source, 0);
         std::string error;
         // 1 MiB of 'x' inflates to well under the 2 MiB limit passed to finish.
         EXPECT_TRUE(reader.finish(2u << 20, error)) << error;
       }},
      {"NIfTI", "reading the data", Parse("nii", NiftiVolume())},
      {"OBJ", "reading the data", Parse("obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")},
      {"STL", "reading the data",
       Parse("stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                    "endloop\nendfacet\nendsolid t\n")},
      {"PLY", "reading the data", Parse("ply", std::string(kTriangleHead) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")},
      {"VTK", "reading the data",
       Parse("vtk", "# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n"
                    "POLYGONS 1 4\n3 0 1 2\n")},
      {"XYZ points", "reading the data", Parse("xyz", "0 0 0\n1 1 1\n")},
      {"smoothing", "smoothing the mesh", [mesh = Surface()]() mutable { data::SmoothMesh(mesh, 5, 0.5f); }},
      {"file read", "reading the file", [path = TempFile(std::string(10u << 20, 'x'))] {
         std::string bytes, error;
         EXPECT_TRUE(io::ReadWholeFile(path, bytes, error)) << error;
       }},
  };
}

TEST(DataWorkTest, KernelsReportTheirStepAndItsTotal) {
  for (const Kernel& kernel : Kernels()) {
    SCOPED_TRACE(kernel.name);
    CountingMonitor monitor;
    // The scope makes this monitor the thread's current one, so the kernel reports to it without
    // being handed it.
    WorkScope scope(&monitor);
    kernel.run();
    ASSERT_GE(monitor.reports(), 1);
    EXPECT_EQ(monitor.messages().front(), kernel.message);
    EXPECT_GT(monitor.lastTotal(), 0);
    // The last report must name a positive total and never pass it.
    EXPECT_LE(monitor.lastDone(), monitor.lastTotal());
  }
}

TEST(DataWorkTest, KernelsStopOnceCancelled) {
  for (const Kernel& kernel : Kernels()) {
    SCOPED_TRACE(kernel.name);
    CountingMonitor monitor(1);  // cancelled from the first report, made as the kernel starts
    WorkScope scope(&monitor);
    // Every kernel, parsers and reader included, must throw WorkCancelled rather than finish.
    EXPECT_THROW(kernel.run(), WorkCancelled);
  }
}

TEST(DataWorkTest, WithoutAMonitorNothingIsReportedOrStopped) {
  // Outside any WorkScope no monitor is current, and a full isosurface must still be produced.
  EXPECT_EQ(CurrentWork(), nullptr);
  EXPECT_FALSE(Surface().triangles.empty());
}

}  // namespace
