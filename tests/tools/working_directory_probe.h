#pragma once

// A creator whose objects remember the working directory they were made in,
// so a test can see which directory a script line ran in.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "pipeline_tool_test.h"

namespace Qorn::mcp::testing {

class WorkingDirectoryProbe {
 public:
  static constexpr char kCreator[] = "Test/WorkingDirectoryProbe";

  // before_reading, when given, runs in each creation (with the new object's
  // name) before the directory is read, so a test can hold a creation there
  // while another thread does something.
  using BeforeReading = std::function<void(const std::string& name)>;
  explicit WorkingDirectoryProbe(BeforeReading before_reading = {})
      : before_reading_(std::move(before_reading)) {}

  // Register with PipelineToolTest::AddCreator(probe.Info(), probe.Factory());
  // the probe must outlive the creator's use.
  Qorn::CreatorInfo Info() const { return Qorn::CreatorInfo{kCreator, "Probe", "Test"}; }

  Qorn::VCreator::Factory Factory() {
    return [this](const Qorn::VCreationRequest& request) {
      const ObjectPtr object = Qorn::VObject::create<NoOutputs>(request.name);
      if (before_reading_) before_reading_(object->name());
      const std::string directory = std::filesystem::current_path().string();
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
  const BeforeReading before_reading_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> seen_;
};

}  // namespace Qorn::mcp::testing
