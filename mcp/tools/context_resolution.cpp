/*
 * Maps a tool call's optional 'context' argument to a live value pool looked up by exact name,
 * keeping the caller's pool when the argument is absent or empty.
 */
#include "mcp/tools/context_resolution.h"

#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {

VMCPJsonValue ResolveContextArgument(const VMCPJsonValue& args,
                                     const Tessel::StrongPtr<Qorn::ValuePool>& caller,
                                     Tessel::StrongPtr<Qorn::ValuePool>& resolved) {
  // Set before any return, so even the error path leaves resolved holding the caller's context.
  resolved = caller;
  if (!args.has("context")) return VMCPJsonValue();
  const std::string name = args["context"].asString("");
  if (name.empty()) return VMCPJsonValue();

  Tessel::StrongPtr<Qorn::ValuePool> pool = Qorn::ValuePool::findValuePool(name).lock();
  if (pool.isLive()) {
    resolved = pool;
    return VMCPJsonValue();
  }
  return ErrorReply("no such context '" + name +
                    "' - call list_contexts to see which ones exist.");
}

}  // namespace Qorn::mcp
