#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// The display and transform modules that can consume an object's output.
// Candidates whose creator category is exactly "Display" are display
// modules; every other candidate is a transform. Listings come mature-first
// and never pick one for the agent.

// list_display_options: the display modules for args 'object', modern ones
// only unless args 'include_experimental'.
extern const BuiltinTool kListDisplayOptionsTool;

// list_transforms: the same for the transforms of args 'object'.
extern const BuiltinTool kListTransformsTool;

// display_object: without args 'module', the display candidates to choose
// from; with it, creates the display module of that identifier (any case,
// any maturity, the first in the host's order) fed by args 'object' and
// schedules it through context.
extern const BuiltinTool kDisplayObjectTool;

// transform_object: creates the module whose identifier is args 'operation'
// (any case, any maturity, any category) fed by args 'object' and schedules
// it through context.
extern const BuiltinTool kTransformObjectTool;

}  // namespace Qorn::mcp
