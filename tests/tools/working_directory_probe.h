#pragma once

// A creator whose objects remember the working directory they were made in,
// so a test can see which directory a script line ran in.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {

class WorkingDirectoryProbe {
 public:
  static constexpr char kCreator[] = "Test/WorkingDirectoryProbe";

  // pause: how long each creation waits after reading the directory, so that
  // a change another thread makes meanwhile has time to show.
  explicit WorkingDirectoryProbe(std::chrono::microseconds pause = {}) : pause_(pause) {}

  // Register with PipelineToolTest::AddCreator(probe.Info(), probe.Factory());
  // the probe must outlive the creator's use.
  Qorn::CreatorInfo Info() const { return Qorn::CreatorInfo{kCreator, "Probe", "Test"}; }

  Qorn::VCreator::Factory Factory() {
    return [this](const Qorn::VCreationRequest& request) {
      const ObjectPtr object = Qorn::VObject::create<NoOutputs>(request.name);
      const std::string directory = std::filesystem::current_path().string();
      std::this_thread::sleep_for(pause_);
      std::lock_guard<std::mutex> lock(mutex_);
      seen_[object->name()] = directory;
      return object;
    };
  }

  // The directory the object of that name was made in, or "" when none was.
  std::string DirectoryOf(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = seen_.find(name);
    return found == seen_.end() ? "" : found->second;
  }

 private:
  const std::chrono::microseconds pause_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> seen_;
};

}  // namespace Qorn::mcp::testing
