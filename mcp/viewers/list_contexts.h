#pragma once

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// The list_contexts tool: the value contexts that the scene's viewers own,
// each with the handles of the viewers that share it (contexts in byte order
// of their names, viewers in creation order), the viewers that own none, and
// the context calls resolve against when they name none: the caller's
// context, or "(global)". Never fails. Safe from any thread.
VMCPJsonValue ListContexts(const Tessel::StrongPtr<Qorn::ValuePool>& context);

extern const BuiltinTool kListContextsTool;

}  // namespace Qorn::mcp
