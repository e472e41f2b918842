#pragma once

#include <span>
#include <string>

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// Asks the registered tool providers to run a tool no built-in one has; true
// when one did (its reply is then in result).
using ProviderRunner = bool (*)(const std::string& name, const VMCPJsonValue& args,
                                const Tessel::StrongPtr<Qorn::ValuePool>& context, VMCPJsonValue& result);

// Gives RunTool the tools it dispatches to. The built-in entries live beside
// their code, some in folders that build on this one (the viewer tools, the
// statistics report), and the provider registry is the endpoint's; so the
// endpoint, which sees them all, installs them once while the library is
// loaded, before any caller can reach RunTool. builtins must outlive the
// library's use; nothing is copied.
void InstallToolDispatch(std::span<const BuiltinTool* const> builtins, ProviderRunner providers);

}  // namespace Qorn::mcp
