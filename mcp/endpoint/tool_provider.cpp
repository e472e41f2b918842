#include "mcp/endpoint/tool_provider.h"

namespace Qorn::mcp {

// Defined out of line so the class's type information and virtual table live
// in this library, where plug-ins link against them.
VMCPToolProvider::~VMCPToolProvider() = default;

}  // namespace Qorn::mcp
