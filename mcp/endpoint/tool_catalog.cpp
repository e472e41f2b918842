/*
 * Turns each built-in descriptor into a tools/list declaration. Its parameters become typed schema
 * properties, required ones are gathered into the required list, and tools that resolve a context
 * get a context property. Title and annotations are added only when a title is set. ToolCatalog
 * then appends the registry's declarations after the built-ins.
 */
#include "mcp/endpoint/tool_catalog.h"

#include <string>
#include <utility>
#include <vector>

#include "mcp/endpoint/internal/builtin_tools.h"
#include "mcp/endpoint/tool_declaration.h"
#include "mcp/endpoint/tool_registry.h"

namespace Qorn::mcp {
namespace {

// Each parameter type maps to one property builder. The Null after the switch covers only a value
// outside the enum.
VMCPJsonValue PropertyEntry(const ToolParameter& parameter) {
  switch (parameter.type) {
    case ParameterType::kString: return StringProp(parameter.description);
    case ParameterType::kBool: return BoolProp(parameter.description);
    case ParameterType::kInt: return IntProp(parameter.description);
    case ParameterType::kNumber: return NumberProp(parameter.description);
    case ParameterType::kStringArray: return StringArrayProp(parameter.description);
  }
  return VMCPJsonValue();
}

VMCPJsonValue Declaration(const BuiltinTool& tool) {
  VMCPJsonValue properties = VMCPJsonValue::MakeObject();
  std::vector<std::string> required;
  for (const ToolParameter& parameter : tool.parameters) {
    properties[parameter.name] = PropertyEntry(parameter);
    if (parameter.required) required.push_back(parameter.name);
  }
  // Added after the tool's own parameters, so this entry replaces any parameter that is also named
  // context.
  if (tool.context == ContextArgument::kResolved) properties["context"] = ContextProp();
  VMCPJsonValue declaration = DeclareTool(tool.name, tool.description, properties, required);
  if (tool.title == nullptr) return declaration;
  return AnnotateTool(std::move(declaration), tool.title, tool.annotations);
}

}  // namespace

VMCPJsonValue BuiltinToolCatalog() {
  VMCPJsonValue catalog = VMCPJsonValue::MakeArray();
  for (const BuiltinTool* tool : internal::BuiltinTools()) catalog.push_back(Declaration(*tool));
  return catalog;
}

VMCPJsonValue ToolCatalog() {
  VMCPJsonValue catalog = BuiltinToolCatalog();
  VMCPRegistry::DeclareAll(catalog);
  return catalog;
}

}  // namespace Qorn::mcp
