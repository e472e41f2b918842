#pragma once

// The pipeline tools driven through tools/call against the built-in creator
// catalogue, plus test creators (SceneTest::AddCreator) that are taken out
// again when a test ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/core/managed_object.h"
#include "tesk/io/file_data_object.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tool_test.h"

namespace Qorn::mcp::testing {

// A value type no built-in creator consumes, so test creators decide alone
// what can take it.
struct Signal {
  int level = 0;
};

class SignalSource : public Qorn::VObject {
 public:
  SignalSource() { addOutput<Signal>("signal", Signal{}); }
};

class SignalSink : public Qorn::VObject {
 public:
  SignalSink() { addInput<Signal>("signal", Signal{}); }
};

class NoOutputs : public Qorn::VObject {};

using Qorn::SceneObjects;

class PipelineToolTest : public ToolTest {
 protected:
  // The built-in creators stay registered for the life of the process.
  void SetUp() override {
    ToolTest::SetUp();
    Qorn::RegisterBuiltinCreators();
    Qorn::RegisterFileCreators();
  }

  // A creator of SignalSink objects that consume Signal outputs.
  std::string AddSignalSinkCreator(const std::string& name, const std::string& identifier,
                                   const std::string& category, int quality,
                                   const std::string& summary = "",
                                   const std::string& description = "",
                                   const std::string& why = "") {
    return AddCreator(Qorn::CreatorInfo{name,
                                        identifier,
                                        category,
                                        summary,
                                        description,
                                        quality,
                                        {{&typeid(Signal), "signal", why}}},
                      [](const Qorn::VCreationRequest& request) {
                        return ObjectPtr(Qorn::VObject::create<SignalSink>(request.name));
                      });
  }

  // The live object the handle names, or an empty pointer.
  static ObjectPtr Find(const std::string& name) {
    return Tessel::DynamicCast<Qorn::VObject>(
        Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock());
  }
};

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the scope.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pipeline-tools-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    EXPECT_FALSE(path_.empty()) << "cannot make a temporary directory";
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace Qorn::mcp::testing
