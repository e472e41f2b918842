// Two run_script calls with different directories on two threads: each
// script runs in its own directory, and the process's working directory is
// the old one again afterwards.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pipeline_tool_test.h"
#include "working_directory_probe.h"

namespace Qorn::mcp::testing {
namespace {

constexpr int kThreads = 2;
constexpr int kCallsPerThread = 20;
constexpr int kLinesPerScript = 8;

std::string ProbeName(int thread, int call, int line) {
  return "t" + std::to_string(thread) + "_" + std::to_string(call) + "_" + std::to_string(line);
}

using ScriptDirectoryConcurrencyTest = PipelineToolTest;

TEST_F(ScriptDirectoryConcurrencyTest, EachScriptSeesItsOwnDirectory) {
  WorkingDirectoryProbe probe(std::chrono::microseconds(500));
  AddCreator(probe.Info(), probe.Factory());
  TemporaryDirectory directories[kThreads];
  const std::string before = std::filesystem::current_path().string();

  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int call = 0; call < kCallsPerThread; ++call) {
        VMCPJsonValue lines = VMCPJsonValue::MakeArray();
        for (int line = 0; line < kLinesPerScript; ++line)
          lines.push_back(ProbeName(thread, call, line) + " = new " +
                          WorkingDirectoryProbe::kCreator);
        const VMCPJsonValue reply =
            Call("run_script", Args({{"lines", lines}, {"directory", directories[thread].path()}}));
        EXPECT_EQ(reply["success"].asBool(false), true) << reply.dump();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int thread = 0; thread < kThreads; ++thread) {
    const std::string expected = std::filesystem::canonical(directories[thread].path()).string();
    for (int call = 0; call < kCallsPerThread; ++call) {
      for (int line = 0; line < kLinesPerScript; ++line) {
        const std::string name = ProbeName(thread, call, line);
        ASSERT_EQ(probe.DirectoryOf(name), expected) << name;
      }
    }
  }
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

}  // namespace
}  // namespace Qorn::mcp::testing
