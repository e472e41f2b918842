#pragma once

#include <string>

namespace Qorn::mcp {

// Records one call answered by the endpoint in the process-wide statistics
// store, creating the store on first use. tool and args are empty for calls
// that are not tool calls; args is the digest of the arguments, never the
// arguments themselves. A call whose tool is "mcp_stats" is not recorded at
// all, so reading the statistics never changes them.
// Safe to call from any thread. Throws std::system_error only if the store's
// mutex cannot be locked.
void RecordRequest(const std::string& method, const std::string& tool, const std::string& args);

// Eight lower-case hex digits of the 32-bit FNV-1a hash of text, or the empty
// string for the empty text. Pure; safe from any thread.
std::string DigestOf(const std::string& text);

}  // namespace Qorn::mcp
