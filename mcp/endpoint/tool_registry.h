#pragma once

#include <cstddef>
#include <string>

#include "mcp/endpoint/tool_provider.h"
#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The process-wide registry of tool providers, one provider per key. Keys are
// chosen by the registrant and decide the order in which providers are asked
// (ascending byte order): of two providers that claim one tool name, the one
// with the smaller key wins. Built-in tools always win over providers.
//
// Any thread may call any operation. No lock is held while provider code runs:
// DeclareAll and RunAny work on a snapshot, so a provider may register or
// unregister (even itself) from inside Declare or Run; the change takes effect
// from the next call, and an unregistered provider stays alive until the call
// that is using it returns. Exceptions from a provider pass through.
class VMCPRegistry {
 public:
  // Stores provider under key, replacing any provider there. An empty or no
  // longer live provider removes the key instead.
  static void Register(const std::string& key, const Tessel::StrongPtr<VMCPToolProvider>& provider);
  // Removes the key; an unknown key is ignored.
  static void Unregister(const std::string& key) noexcept;
  static size_t Count() noexcept;

  // Calls Declare(tools) on every provider in key order.
  static void DeclareAll(VMCPJsonValue& tools);
  // Asks the providers in key order until one runs the tool; false when none
  // does (result is then left as it was).
  static bool RunAny(const std::string& name, const VMCPJsonValue& args,
                     const Tessel::StrongPtr<Qorn::ValuePool>& context, VMCPJsonValue& result);
};

}  // namespace Qorn::mcp
