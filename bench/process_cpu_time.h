// CPU time of the whole process (all threads), to see whether work spread
// over several threads costs more in total than on one: on a shared machine
// the wall-clock speed-up is only as good as the cores it gets, this is not.
#pragma once

#include <sys/resource.h>

namespace bench {

inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace bench
