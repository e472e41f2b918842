/*
 * Keeps the process-wide call counters. RecordRequest bumps the total and the per-method and
 * per-tool counts under the store's mutex and writes the call into a 64-entry ring, while DigestOf
 * reduces text to an eight-digit hex hash.
 */
#include "mcp/stats/request_stats.h"

#include <cstdint>
#include <cstdio>

#include "mcp/stats/internal/request_store.h"

namespace Qorn::mcp {

RequestStats& TheRequestStats() {
  // A function-local static, so it is constructed once even when first calls race, and
  // countingSince is taken at that moment.
  static RequestStats store;
  return store;
}

void RecordRequest(const std::string& method, const std::string& tool, const std::string& args) {
  if (tool == "mcp_stats") return;
  RequestStats& store = TheRequestStats();
  const std::lock_guard<std::mutex> lock(store.mutex);
  ++store.totalRequests;
  ++store.byMethod[method];
  if (!tool.empty()) ++store.byTool[tool];
  const auto now = std::chrono::steady_clock::now();
  if (store.recent.size() < RequestStats::kRingSize) {
    store.recent.push_back({now, method, tool, args});
    return;
  }
  // Assigning member by member reuses the slot's string buffers, so a full
  // ring records without allocating.
  RecentCall& slot = store.recent[store.nextSlot];
  slot.at = now;
  slot.method = method;
  slot.tool = tool;
  slot.args = args;
  // Masking works only because kRingSize is a power of two: slot 63 wraps to 0.
  store.nextSlot = (store.nextSlot + 1) & (RequestStats::kRingSize - 1);
}

std::string DigestOf(const std::string& text) {
  if (text.empty()) return {};
  uint32_t hash = 0x811C9DC5u;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x01000193u;
  }
  // Room for eight hex digits and the terminator.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
  return digits;
}

}  // namespace Qorn::mcp
