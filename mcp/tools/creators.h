#pragma once

#include <string>

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// The lowest creator quality a listing admits: every quality when
// include_experimental is true, else only modern creators (0 and above).
int QualityFloor(bool include_experimental);

// The maturity label of a creator quality: "simple" (5000 and above),
// "recommended", "mature", "demo", "beta" (0..999), "experimental"
// (-1000..-1), "temporary", "outdated" (-2001 and below).
std::string QualityLabel(int quality);

// True for the categories of teaching kinds, "examples", "tutorial" and
// "development", in any letter case; false for "".
bool IsTeachingCategory(const std::string& category);

// The list_creators reply. An empty filter gives the overview: the number of
// creators per category over every maturity. Otherwise the creators whose
// name or category contains the filter (any case), modern ones only unless
// include_experimental; when no modern creator matches, the listing widens
// to every maturity and says so in its "note". Teaching categories are left
// out unless include_experimental. Never fails; keeps no state.
VMCPJsonValue ListCreators(const std::string& filter, bool include_experimental);

// The list_creators tool: ListCreators of its arguments.
extern const BuiltinTool kListCreatorsTool;

}  // namespace Qorn::mcp
