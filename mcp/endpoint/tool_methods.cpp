/*
 * Answers the MCP tools/list and tools/call requests. ToolsList wraps the tool catalog in a
 * JSON-RPC result. ToolsCall runs the named tool through RunTool, passing an empty object when
 * "arguments" is absent. ExtractImageContent then walks the reply and moves every image object's
 * data into an image content item. What remains is dumped as one JSON text item placed after the
 * images, and "isError" is set when the reply's "success" reads false.
 */
#include "mcp/endpoint/internal/tool_methods.h"

#include <string>
#include <utility>
#include <vector>

#include "mcp/endpoint/json_rpc_envelope.h"
#include "mcp/endpoint/tool_catalog.h"
#include "mcp/tools/run_tool.h"

namespace Qorn::mcp::internal {
namespace {

// An object counts as an image only when it has "mimeType" and a non-empty "data" text; other
// objects are searched further.
bool IsImage(const VMCPJsonValue& value) {
  return value.has("mimeType") && !value["data"].asString("").empty();
}

VMCPJsonValue TextItem(const std::string& text) {
  VMCPJsonValue item = VMCPJsonValue::MakeObject();
  item["type"] = "text";
  item["text"] = text;
  return item;
}

// The keys are gathered first so callers can move members out of the object while looping over
// this list rather than the object itself.
std::vector<std::string> KeysOf(const VMCPJsonValue& object) {
  std::vector<std::string> keys;
  object.forEachMember([&keys](const std::string& key, const VMCPJsonValue&) { keys.push_back(key); });
  return keys;
}

// The image's Base64 text moves into its content item: a capture's is
// megabytes, and the reply it came from is not used again.
VMCPJsonValue TakeImage(VMCPJsonValue& image, VMCPJsonValue& content) {
  VMCPJsonValue item = VMCPJsonValue::MakeObject();
  item["type"] = "image";
  item["mimeType"] = image["mimeType"].asString("");
  VMCPJsonValue without_data = VMCPJsonValue::MakeObject();
  for (const std::string& key : KeysOf(image)) {
    if (key == "data") {
      item["data"] = std::move(image[key]);
    } else {
      without_data[key] = std::move(image[key]);
    }
  }
  content.push_back(std::move(item));
  return without_data;
}

}  // namespace

// Takes value by value and moves its parts, so large strings are not copied. Images are appended
// to content in depth-first order and replaced by their other members. For example,
// {"a":[{"mimeType":"image/png","data":"…"}],"b":1} adds one image item and returns
// {"a":[{"mimeType":"image/png"}],"b":1}.
VMCPJsonValue ExtractImageContent(VMCPJsonValue value, VMCPJsonValue& content) {
  switch (value.kind()) {
    case VMCPJsonValue::Object: {
      if (IsImage(value)) return TakeImage(value, content);
      VMCPJsonValue stripped = VMCPJsonValue::MakeObject();
      for (const std::string& key : KeysOf(value)) {
        stripped[key] = ExtractImageContent(std::move(value[key]), content);
      }
      return stripped;
    }
    case VMCPJsonValue::Array: {
      VMCPJsonValue stripped = VMCPJsonValue::MakeArray();
      for (VMCPJsonValue& element : value.mutableElements()) {
        stripped.push_back(ExtractImageContent(std::move(element), content));
      }
      return stripped;
    }
    default:
      return value;
  }
}

VMCPJsonValue ToolsList(const VMCPJsonValue& id) {
  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  result["tools"] = ToolCatalog();
  return MakeResult(id, std::move(result));
}

VMCPJsonValue ToolsCall(const VMCPJsonValue& id, const VMCPJsonValue& params,
                        const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  const std::string name = params["name"].asString("");
  const VMCPJsonValue args =
      params.has("arguments") ? params["arguments"] : VMCPJsonValue::MakeObject();

  VMCPJsonValue reply = RunTool(name, args, context);
  // A reply without "success" counts as a success; the inserting read leaves
  // "success": null in it, which the agent then sees in the text item.
  const bool ok = reply["success"].asBool(true);

  VMCPJsonValue content = VMCPJsonValue::MakeArray();
  const VMCPJsonValue stripped = ExtractImageContent(std::move(reply), content);
  // The text item always comes last, after any image items.
  content.push_back(TextItem(stripped.dump()));

  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  result["content"] = std::move(content);
  // "isError" is set only on failure; a successful result leaves it out.
  if (!ok) result["isError"] = true;
  return MakeResult(id, std::move(result));
}

}  // namespace Qorn::mcp::internal
