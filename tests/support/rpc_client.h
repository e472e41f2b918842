#pragma once

// Drives the endpoint the way an MCP client does: a JSON-RPC text goes to
// HandleJsonRpc and the reply comes back parsed. A reply that is not JSON,
// or a request that gets no reply, is a test failure on the spot.

#include <initializer_list>
#include <string>
#include <utility>

#include "mcp/json/json_value.h"
#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace tesk::test {

using Qorn::mcp::VMCPJsonValue;
using Context = Tessel::StrongPtr<Qorn::ValuePool>;

// An object written in place: Object({{"object", "Dial"}, {"count", 2}}).
VMCPJsonValue Object(std::initializer_list<std::pair<const std::string, VMCPJsonValue>> members);

VMCPJsonValue Parse(const std::string& text);

// The reply to a message text, in the given value context (empty = global).
VMCPJsonValue Send(const std::string& text, const Context& context = Context());

// The reply to one request of that method, with id 1.
VMCPJsonValue Request(const std::string& method, const VMCPJsonValue& params,
                      const Context& context = Context());

// The "result" of a tools/call of tool with args.
VMCPJsonValue CallResult(const std::string& tool, const VMCPJsonValue& args,
                         const Context& context = Context());

// The tool's own reply: the text item of a tools/call result, parsed. Checks
// on the way that the result carries "isError" exactly when the reply's
// "success" is false.
VMCPJsonValue CallTool(const std::string& tool, const VMCPJsonValue& args,
                       const Context& context = Context());

}  // namespace tesk::test
