#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace Qorn::mcp {

// The statistics store lives as long as the process and is never reset, so a
// check that needs an untouched store runs in a process of its own: the test
// program is started again for just this check (gtest's "threadsafe" death
// test style re-executes rather than forks). Failures inside the check are
// reported with their messages.
[[noreturn]] inline void RunCheckAndExit(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    check();
  }
  bool failed = false;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name(), result.line_number(), result.message());
  }
  std::fflush(stderr);
  std::_Exit(failed ? 1 : 0);
}

// Everything the check depends on must happen inside it: the test body up to
// this call runs again in the new process.
inline void ExpectInFreshProcess(const std::function<void()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunCheckAndExit(check), ::testing::ExitedWithCode(0), "");
}

}  // namespace Qorn::mcp
