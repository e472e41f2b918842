#pragma once

#include <span>
#include <string>

#include "mcp/json/json_value.h"
#include "mcp/tools/tool_parameter.h"

namespace Qorn::mcp {

// A built-in tool's arguments, bound to the parameters its entry declares.
// Every read defaults: a missing argument, or one of another JSON type, reads
// as the fallback, so no tool refuses an argument for its JSON type alone.
// Reading a name the entry does not declare is a fault of the tool, caught by
// an assertion in debug builds, so the schema an agent reads and what the tool
// reads cannot drift apart.
class ToolArguments {
 public:
  // Keeps references to both: the binder lives for one call.
  ToolArguments(const VMCPJsonValue& args, std::span<const ToolParameter> declared);

  std::string text(const char* name, const std::string& fallback = "") const;
  bool flag(const char* name, bool fallback) const;
  double number(const char* name, double fallback) const;
  int integer(const char* name, int fallback) const;
  // True when the call carries the argument, whatever its kind (null too).
  bool has(const char* name) const;
  // The argument as the client sent it (Null when absent), for a tool that
  // looks at its kind or walks an array.
  const VMCPJsonValue& operator[](const char* name) const;
  // Every argument exactly as sent, the ones the entry does not declare too.
  const VMCPJsonValue& all() const { return args_; }

 private:
  bool IsDeclared(const char* name) const;

  const VMCPJsonValue& args_;
std::span<const ToolParameter> declared_;
};

}  // namespace Qorn::mcp
