#pragma once

#include <string>

#include "mcp/host/value_context.h"

namespace Qorn::mcp {

// Answers one JSON-RPC 2.0 message text (a single request or a batch) and
// returns the reply text, or "" when nothing is to be sent (notifications).
// context is the value context the message's tools act in (empty = global).
//
// Bad input never throws: protocol faults come back as JSON-RPC errors and
// tool failures as tool results with "isError". What a tool, a provider or
// the host throws passes through. Keeps no state between messages; any thread
// may call it, several at once.
std::string HandleJsonRpc(const std::string& text, const Tessel::StrongPtr<Qorn::ValuePool>& context);

}  // namespace Qorn::mcp
