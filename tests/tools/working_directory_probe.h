#pragma once

// A creator whose objects remember the working directory they were made in,
// so a test can see which directory a script line ran in.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {

class WorkingDirectoryProbe {
 public:
  static constexpr char kCreator[] = "Test/WorkingDirectoryProbe";

  // Register with PipelineToolTest::AddCreator(probe.Info(), probe.Factory());
  // the probe must outlive the creator's use.
  Qorn::CreatorInfo Info() const { return Qorn::CreatorInfo{kCreator, "Probe", "Test"}; }

  Qorn::VCreator::Factory Factory() {
    return [this](const Qorn::VCreationRequest& request) {
      const ObjectPtr object = Qorn::VObject::create<NoOutputs>(request.name);
      std::lock_guard<std::mutex> lock(mutex_);
      seen_[object->name()] = std::filesystem::current_path().string();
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
  mutable std::mutex mutex_;
  std::map<std::string, std::string> seen_;
};

}  // namespace Qorn::mcp::testing
