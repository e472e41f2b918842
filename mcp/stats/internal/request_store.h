#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Qorn::mcp {

struct RecentCall {
  std::chrono::steady_clock::time_point at;
  std::string method;
  std::string tool;
  std::string args;
};

// The one statistics store of the process. Every member other than the mutex
// is read and written only with the mutex held.
struct RequestStats {
  static constexpr size_t kRingSize = 64;

  std::mutex mutex;
  std::chrono::steady_clock::time_point countingSince = std::chrono::steady_clock::now();
  uint64_t totalRequests = 0;
  std::map<std::string, uint64_t> byMethod;
  std::map<std::string, uint64_t> byTool;
  // Call order while it is filling; once full, the oldest entry is at nextSlot.
  std::vector<RecentCall> recent;
  size_t nextSlot = 0;

  RequestStats() { recent.reserve(kRingSize); }
};

// The store, created on the first call from any thread; counting starts then.
RequestStats& TheRequestStats();

}  // namespace Qorn::mcp
