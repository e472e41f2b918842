#pragma once

#include "mcp/host/value_context.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp::internal {

// tools/list: the whole catalogue in one reply (no paging; params unread).
VMCPJsonValue ToolsList(const VMCPJsonValue& id);

// tools/call: runs the named tool and wraps its reply as MCP content: one image
// item per image object in the reply, then one text item with the rest of the
// reply, and "isError": true when the reply's "success" is false. A tool
// failure is a successful JSON-RPC reply.
VMCPJsonValue ToolsCall(const VMCPJsonValue& id, const VMCPJsonValue& params,
                        const Tessel::StrongPtr<Qorn::ValuePool>& context);

// Appends an image content item to content for every object in value that has
// a "mimeType" and a non-empty "data" string (walking members in key order),
// and returns value with those objects' "data" left out. value is taken over:
// each image's "data" text moves into its item rather than being copied.
VMCPJsonValue ExtractImageContent(VMCPJsonValue value, VMCPJsonValue& content);

}  // namespace Qorn::mcp::internal
