/*
 * Builds the reply objects tools return: success true alone, or success false with an error text.
 */
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {

VMCPJsonValue SuccessReply() {
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["success"] = true;
  return reply;
}

VMCPJsonValue ErrorReply(const std::string& text) {
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  MarkFailed(reply, text);
  return reply;
}

// Overwrites success on a reply already built and keeps its other keys, so partial results still
// reach the caller.
void MarkFailed(VMCPJsonValue& reply, const std::string& text) {
  reply["success"] = false;
  reply["error"] = text;
}

}  // namespace Qorn::mcp
