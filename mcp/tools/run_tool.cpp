/*
 * Routes a tool call by name to a built-in tool or to a registered provider. Installed holds the
 * table that InstallToolDispatch fills; RunTool searches it by name and skips context resolution
 * for built-ins marked kIgnored. Every other call resolves the 'context' argument first, then runs
 * the built-in, else asks the provider runner. Before InstallToolDispatch, no built-in is found
 * and no provider is asked.
 */
#include "mcp/tools/run_tool.h"

#include "mcp/tools/context_resolution.h"
#include "mcp/tools/tool_dispatch.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

// Written once while the library loads (InstallToolDispatch), only read after.
struct Dispatch {
  // The span only views the table, so the array it points at must outlive every call.
  std::span<const BuiltinTool* const> builtins;
  ProviderRunner providers = nullptr;
};

Dispatch& Installed() {
  static Dispatch dispatch;
  return dispatch;
}

// Linear search; with duplicate names the first entry wins.
const BuiltinTool* FindBuiltin(const std::string& name) {
  for (const BuiltinTool* tool : Installed().builtins) {
    if (name == tool->name) return tool;
  }
  return nullptr;
}

VMCPJsonValue Run(const BuiltinTool& tool, const VMCPJsonValue& args, const Context& context) {
  return tool.run(ToolArguments(args, tool.parameters), context);
}

}  // namespace

void InstallToolDispatch(std::span<const BuiltinTool* const> builtins, ProviderRunner providers) {
  Installed() = Dispatch{builtins, providers};
}

VMCPJsonValue RunTool(const std::string& name, const VMCPJsonValue& args, const Context& context) {
  const BuiltinTool* builtin = FindBuiltin(name);
  if (builtin && builtin->context == ContextArgument::kIgnored) return Run(*builtin, args, context);

  Context resolved;
  VMCPJsonValue context_error = ResolveContextArgument(args, context, resolved);
  // An object returned here is the error reply; any other kind means resolved now holds the
  // context.
  if (context_error.kind() == VMCPJsonValue::Object) return context_error;

  if (builtin) return Run(*builtin, args, resolved);

  VMCPJsonValue result;
  const ProviderRunner providers = Installed().providers;
  // The runner returns true when it handled the name, having written its reply into result.
  if (providers && providers(name, args, resolved, result)) return result;
  return ErrorReply("unknown tool '" + name + "'");
}

}  // namespace Qorn::mcp
