#pragma once

#include <string>
#include <vector>

#include "mcp/json/json_value.h"
#include "mcp/tools/tool_annotations.h"

namespace Qorn::mcp {

// A tool declaration as tools/list shows it:
// {"description", "inputSchema": {"properties", "required"?, "type": "object"}, "name"}.
// properties is copied in unchanged (normally an Object of the property
// entries below); "required" lists the given names in order and is left out
// when there are none.
VMCPJsonValue DeclareTool(const std::string& name, const std::string& description,
                          const VMCPJsonValue& properties, const std::vector<std::string>& required);

// Returns declaration with a "title" and MCP "annotations" ({"destructiveHint",
// "idempotentHint", "openWorldHint", "readOnlyHint", "title"}; the title is
// repeated there for clients of revisions older than the top-level one). A
// provider annotates its own declarations the same way.
VMCPJsonValue AnnotateTool(VMCPJsonValue declaration, const std::string& title,
                           const ToolAnnotations& annotations);

// Property entries of an input schema: {"description", "type"}. Defaults and
// allowed values are stated in the description text only.
VMCPJsonValue StringProp(const std::string& description);
VMCPJsonValue BoolProp(const std::string& description);
VMCPJsonValue IntProp(const std::string& description);
VMCPJsonValue NumberProp(const std::string& description);
// An array of strings; its "items" entry carries an empty description.
VMCPJsonValue StringArrayProp(const std::string& description);
// The 'context' argument shared by every tool that acts through a value context.
VMCPJsonValue ContextProp();

}  // namespace Qorn::mcp
