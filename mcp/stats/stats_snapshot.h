#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// The statistics report: totals and rates since counting began, counts per
// method and per tool, the ring of recent calls (oldest first) with their
// ages, the calls that repeat within the ring, and a warning when initialize
// is called about as often as tools are. Always a tool reply with "success"
// true; creates the store on first use. Safe to call from any thread: the
// report is built under the store's mutex, so it shows one consistent state.
VMCPJsonValue StatsSnapshot();

// The mcp_stats tool: the report above; takes nothing from the call.
extern const BuiltinTool kMcpStatsTool;

}  // namespace Qorn::mcp
