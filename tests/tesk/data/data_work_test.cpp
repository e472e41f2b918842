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
#include "tesk/io/data_formats.h"

namespace {

using namespace Qorn;

// Counts what it hears; cancels after `reports` of them (never at 0).
class CountingMonitor : public WorkMonitor {
 public:
  explicit CountingMonitor(int cancelAfter = 0) : cancelAfter_(cancelAfter) {}
  void progress(double done, double total, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reports_;
    lastDone_ = done;
    lastTotal_ = total;
    messages_.push_back(message);
  }
  bool cancelled() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelAfter_ > 0 && reports_ >= cancelAfter_;
  }
  int reports() const { return reports_; }
  double lastDone() const { return lastDone_; }
  double lastTotal() const { return lastTotal_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  mutable std::mutex mutex_;
  int cancelAfter_;
  int reports_ = 0;
  double lastDone_ = 0;
  double lastTotal_ = 0;
  std::vector<std::string> messages_;
};

data::TriangleMesh Surface() {
  return data::Isosurface(data::GaussianBlobsGrid(40, data::DefaultBlobs()), 0.5f);
}

std::string TempFile(const std::string& bytes) {
  // Each test runs in a process of its own, perhaps beside the others.
  std::string path = testing::TempDir() + "data_work_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

struct Kernel {
  const char* name;
  const char* message;
  std::function<void()> run;
};

std::vector<Kernel> Kernels() {
  return {
      {"isosurface", "computing the isosurface", [] { Surface(); }},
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
    WorkScope scope(&monitor);
    kernel.run();
    ASSERT_GE(monitor.reports(), 1);
    EXPECT_EQ(monitor.messages().front(), kernel.message);
    EXPECT_GT(monitor.lastTotal(), 0);
    EXPECT_LE(monitor.lastDone(), monitor.lastTotal());
  }
}

TEST(DataWorkTest, KernelsStopOnceCancelled) {
  for (const Kernel& kernel : Kernels()) {
    SCOPED_TRACE(kernel.name);
    CountingMonitor monitor(1);  // cancelled from the first report, made as the kernel starts
    WorkScope scope(&monitor);
    EXPECT_THROW(kernel.run(), WorkCancelled);
  }
}

TEST(DataWorkTest, WithoutAMonitorNothingIsReportedOrStopped) {
  EXPECT_EQ(CurrentWork(), nullptr);
  EXPECT_FALSE(Surface().triangles.empty());
}

}  // namespace
