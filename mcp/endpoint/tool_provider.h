#pragma once

#include <string>

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The base of a tool provider: a plug-in's own set of tools, offered to MCP
// clients next to the built-in ones once registered with VMCPRegistry.
//
// Providers are owned through Tessel::StrongPtr. Declare and Run are called on
// the thread of the request, with no registry lock held, so they may register
// or unregister providers themselves; several requests may call one provider
// at the same time.
class VMCPToolProvider : public Tessel::ReferenceBase<VMCPToolProvider> {
 public:
  ~VMCPToolProvider() override;

  // Appends this provider's declarations (made with DeclareTool) to tools, an
  // Array that already holds the built-in tools and earlier providers' tools.
  // Must only append.
  virtual void Declare(VMCPJsonValue& tools) = 0;

  // If name is one of this provider's tools: runs it, stores its reply (an
  // object with "success", see ErrorReply) in result and returns true.
  // Otherwise returns false and leaves result alone. args are the arguments
  // exactly as the client sent them; context is the value context already
  // resolved from the call's 'context' argument (empty = global).
  virtual bool Run(const std::string& name, const VMCPJsonValue& args,
                   const Tessel::StrongPtr<Qorn::ValuePool>& context, VMCPJsonValue& result) = 0;
};

}  // namespace Qorn::mcp
