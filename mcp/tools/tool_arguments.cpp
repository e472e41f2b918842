/*
 * Binds one call's JSON arguments to a tool's declared parameters and reads them with fallbacks;
 * every typed getter goes through operator[], so each read is checked against the declarations in
 * debug builds.
 */
#include "mcp/tools/tool_arguments.h"

#include <cassert>
#include <cstring>

namespace Qorn::mcp {

ToolArguments::ToolArguments(const VMCPJsonValue& args, std::span<const ToolParameter> declared)
    : args_(args), declared_(declared) {}

std::string ToolArguments::text(const char* name, const std::string& fallback) const {
  return (*this)[name].asString(fallback);
}

bool ToolArguments::flag(const char* name, bool fallback) const { return (*this)[name].asBool(fallback); }

double ToolArguments::number(const char* name, double fallback) const {
  return (*this)[name].asNumber(fallback);
}

int ToolArguments::integer(const char* name, int fallback) const { return (*this)[name].asInt(fallback); }

bool ToolArguments::has(const char* name) const {
  assert(IsDeclared(name) && "a tool reads an argument its entry does not declare");
  return args_.has(name);
}

const VMCPJsonValue& ToolArguments::operator[](const char* name) const {
  assert(IsDeclared(name) && "a tool reads an argument its entry does not declare");
  return args_[name];
}

// A linear strcmp scan over the declared entries, called only from the assertions, so release
// builds never run it.
bool ToolArguments::IsDeclared(const char* name) const {
  for (const ToolParameter& parameter : declared_) {
    if (std::strcmp(parameter.name, name) == 0) return true;
  }
  return false;
}

}  // namespace Qorn::mcp
