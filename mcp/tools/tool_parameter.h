#pragma once

namespace Qorn::mcp {

// The JSON types a built-in tool declares its parameters with.
enum class ParameterType { kString, kBool, kInt, kNumber, kStringArray };

// One documented parameter of a built-in tool: its schema entry in tools/list
// and a name the tool may read its argument by.
struct ToolParameter {
  const char* name;
  ParameterType type;
  bool required;
  const char* description;
};

}  // namespace Qorn::mcp
