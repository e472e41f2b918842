/*
 * Builds the reply of a failed tool call: an object with success false and the given error text.
 */
#include "mcp/tools/error_reply.h"

namespace Qorn::mcp {

VMCPJsonValue ErrorReply(const std::string& text) {
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["success"] = false;
  reply["error"] = text;
  return reply;
}

}  // namespace Qorn::mcp
