// CPU time of the whole process (all threads), to see whether work spread
// over several threads costs more in total than on one: on a shared machine
// the wall-clock speed-up is only as good as the cores it gets, this is not.
#pragma once

#include <sys/resource.h>

#include <fstream>

namespace bench {

inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// How long the calling thread has been ready to run but waiting for a core
// (Linux's scheduler statistics; 0 where they are missing). A run's wall
// time less this estimates its time on an idle machine: only an estimate,
// since workers that lose their core make it look slower and workers that go
// on while the caller waits make it look faster.
inline double ThreadWaitSeconds() {
  std::ifstream stats("/proc/thread-self/schedstat");
  double runNanoseconds = 0, waitNanoseconds = 0;
  stats >> runNanoseconds >> waitNanoseconds;
  return waitNanoseconds * 1e-9;
}

}  // namespace bench
