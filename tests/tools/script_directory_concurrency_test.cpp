// run_script calls with different directories on two threads: each script
// runs in its own directory, and the process's working directory is the old
// one again afterwards.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mcp/tools/script_execution.h"
#include "pipeline_tool_test.h"
#include "tests/support/signal.h"
#include "working_directory_probe.h"

namespace Qorn::mcp::testing {
namespace {

// 2 threads × 20 calls × 8 lines make 320 probe objects, and each one's directory is checked at
// the end.
constexpr int kThreads = 2;
constexpr int kCallsPerThread = 20;
constexpr int kLinesPerScript = 8;

// Builds a name that is unique per thread, call and line, for example t1_3_7, so each probe's
// recorded directory can be looked up.
std::string ProbeName(int thread, int call, int line) {
  return "t" + std::to_string(thread) + "_" + std::to_string(call) + "_" + std::to_string(line);
}

// Each name becomes one script line creating a probe under that name through the probe's creator.
VMCPJsonValue ProbeLines(const std::vector<std::string>& names) {
  VMCPJsonValue lines = VMCPJsonValue::MakeArray();
  for (const std::string& name : names) lines.push_back(name + " = new " + WorkingDirectoryProbe::kCreator);
  return lines;
}

using ScriptDirectoryConcurrencyTest = PipelineToolTest;

// The order is forced: the second run starts while the first is inside its
// script, and the first reads its directory only once the second has either
// begun to wait (the hook) or gone ahead and made its object.
TEST_F(ScriptDirectoryConcurrencyTest, ARunWithADirectoryWaitsWhileAnotherIsInside) {
  // second_waited is set only by the wait hook. second_arrived is raised either by the hook or by
  // the second script making its probe.
  tesk::test::Signal first_inside, second_arrived;
  std::atomic<bool> second_waited{false};
  // The callback runs as each probe is made. first_0 blocks inside the first script until the
  // second run has arrived, which keeps the two runs overlapping.
  WorkingDirectoryProbe probe([&](const std::string& name) {
    if (name == "first_0") {
      first_inside.Raise();
      EXPECT_TRUE(second_arrived.WaitFor()) << "the second run neither waited nor ran";
    } else if (name == "second_0") {
      second_arrived.Raise();
    }
  });
  AddCreator(probe.Info(), probe.Factory());
  // The hook fires when a run with a directory must wait for another. Raising second_arrived there
  // releases first_0, so the first run can finish and the second can proceed.
  SetDirectoryWaitHookForTesting([&] {
    second_waited = true;
    second_arrived.Raise();
  });
  TemporaryDirectory first_directory, second_directory;
  const std::string before = std::filesystem::current_path().string();

  VMCPJsonValue first_reply, second_reply;
  std::thread first([&] {
    first_reply = Call("run_script", Args({{"lines", ProbeLines({"first_0", "first_1"})},
                                           {"directory", first_directory.path()}}));
  });
  // The second thread starts only once the first script is inside its run, so the overlap is
  // certain rather than left to timing.
  ASSERT_TRUE(first_inside.WaitFor()) << "the first script never ran";
  std::thread second([&] {
    second_reply = Call("run_script", Args({{"lines", ProbeLines({"second_0"})},
                                            {"directory", second_directory.path()}}));
  });
  first.join();
  second.join();
  // The hook is cleared so that later tests do not trip it.
  SetDirectoryWaitHookForTesting({});

  EXPECT_TRUE(first_reply["success"].asBool(false)) << first_reply.dump();
  EXPECT_TRUE(second_reply["success"].asBool(false)) << second_reply.dump();
  // Without this, the second run could have entered its directory while the first was inside, and
  // the checks below would only be lucky.
  EXPECT_TRUE(second_waited) << "the second run did not wait for the first";
  // Directories are compared in canonical form, which is the form the probe's recorded paths are
  // expected to match.
  const std::string first_expected = std::filesystem::canonical(first_directory.path()).string();
  EXPECT_EQ(probe.DirectoryOf("first_0"), first_expected);
  EXPECT_EQ(probe.DirectoryOf("first_1"), first_expected);
  EXPECT_EQ(probe.DirectoryOf("second_0"), std::filesystem::canonical(second_directory.path()).string());
  // The process's working directory must be the one from before both runs.
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// No ordering is forced here. Two threads repeatedly run eight-line scripts, each in its own
// directory, and every probe must land in its own thread's directory.
TEST_F(ScriptDirectoryConcurrencyTest, EachScriptSeesItsOwnDirectory) {
  WorkingDirectoryProbe probe;
  AddCreator(probe.Info(), probe.Factory());
  TemporaryDirectory directories[kThreads];
  const std::string before = std::filesystem::current_path().string();

  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int call = 0; call < kCallsPerThread; ++call) {
        std::vector<std::string> names;
        for (int line = 0; line < kLinesPerScript; ++line) names.push_back(ProbeName(thread, call, line));
        const VMCPJsonValue reply =
            Call("run_script", Args({{"lines", ProbeLines(names)}, {"directory", directories[thread].path()}}));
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
        // ASSERT stops at the first mismatch, so up to 320 identical failures are not reported.
        ASSERT_EQ(probe.DirectoryOf(name), expected) << name;
      }
    }
  }
  // After all forty runs the working directory is back where it started.
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

}  // namespace
}  // namespace Qorn::mcp::testing
