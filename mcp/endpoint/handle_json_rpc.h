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
// the host throws passes through. Any thread may call it, several at once.
//
// No session: nothing about the client is kept, so messages need no order
// (initialize may come any number of times, or never). Process-wide state
// does change: every request with a method is counted in the statistics
// store, and tools change the scene and keep their own records (captures).
std::string HandleJsonRpc(const std::string& text, const Tessel::StrongPtr<Qorn::ValuePool>& context);

}  // namespace Qorn::mcp
