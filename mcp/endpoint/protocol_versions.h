#pragma once

namespace Qorn::mcp {

// The MCP protocol versions initialize answers with: a client asking for one
// of them gets it, any other client the first, the default.
inline constexpr const char* kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

}  // namespace Qorn::mcp
