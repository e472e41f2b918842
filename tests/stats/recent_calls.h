#pragma once

#include <string>
#include <vector>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The ring of recent calls in a statistics report, oldest first, an entry as
// "method tool #args" with the members that are absent left out.
inline std::vector<std::string> RecentCalls(const VMCPJsonValue& report) {
  std::vector<std::string> ring;
  for (const VMCPJsonValue& entry : report["recent"].asArray()) {
    std::string text = entry["method"].asString("<no method>");
    if (entry.has("tool")) text += " " + entry["tool"].asString("<not a string>");
    if (entry.has("args")) text += " #" + entry["args"].asString("<not a string>");
    ring.push_back(text);
  }
  return ring;
}

}  // namespace Qorn::mcp
