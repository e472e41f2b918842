#pragma once

#include <span>

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"
#include "mcp/tools/tool_annotations.h"
#include "mcp/tools/tool_arguments.h"
#include "mcp/tools/tool_parameter.h"

namespace Qorn::mcp {

// Whether RunTool resolves a call's 'context' argument before running a tool.
// A tool that resolves it is declared with the shared 'context' parameter and
// is given the resolved context; a bad name ends its call with the resolver's
// error. A tool that ignores it is declared without that parameter, runs even
// when the argument names no context, and is given the caller's context.
enum class ContextArgument { kIgnored, kResolved };

// One built-in tool, defined beside its code: everything tools/list declares
// of it and everything RunTool needs to run it. The endpoint's ordered list of
// these feeds both.
//
// Entries are written with designated initialisers, so a member added here
// later (the MCP tool annotations: title, readOnlyHint, ...) takes its default
// in every entry that does not set it, and the catalogue writes it only once it
// is set.
struct BuiltinTool {
  const char* name;
  // What an agent reads to decide whether to call the tool.
  const char* description;
  // In the order they are documented; "required" lists the required ones in
  // this order.
  std::span<const ToolParameter> parameters;
  ContextArgument context;
  // args are bound to parameters; context is as ContextArgument says.
  VMCPJsonValue (*run)(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>& context);
  // What a client shows for the tool; with the annotations, declared only
  // when set.
  const char* title = nullptr;
  ToolAnnotations annotations;
};

}  // namespace Qorn::mcp
