#pragma once

#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// The tools/list array: the 21 built-in declarations followed by those of the
// registered providers (VMCPRegistry::DeclareAll). Rebuilt on every call, so a
// provider registered or removed in between shows in the next listing.
VMCPJsonValue ToolCatalog();

// The built-in declarations alone, in their fixed order.
VMCPJsonValue BuiltinToolCatalog();

}  // namespace Qorn::mcp
