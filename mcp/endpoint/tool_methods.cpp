#include "mcp/endpoint/internal/tool_methods.h"

#include <string>
#include <utility>

#include "mcp/endpoint/internal/json_rpc_reply.h"
#include "mcp/endpoint/tool_catalog.h"
#include "mcp/tools/run_tool.h"

namespace Qorn::mcp::internal {
namespace {

bool IsImage(const VMCPJsonValue& value) {
  return value.has("mimeType") && !value["data"].asString("").empty();
}

VMCPJsonValue ImageItem(const VMCPJsonValue& image) {
  VMCPJsonValue item = VMCPJsonValue::MakeObject();
  item["type"] = "image";
  item["data"] = image["data"].asString("");
  item["mimeType"] = image["mimeType"].asString("");
  return item;
}

VMCPJsonValue TextItem(const std::string& text) {
  VMCPJsonValue item = VMCPJsonValue::MakeObject();
  item["type"] = "text";
  item["text"] = text;
  return item;
}

}  // namespace

VMCPJsonValue ExtractImageContent(const VMCPJsonValue& value, VMCPJsonValue& content) {
  switch (value.kind()) {
    case VMCPJsonValue::Object: {
      if (IsImage(value)) {
        content.push_back(ImageItem(value));
        VMCPJsonValue without_data = VMCPJsonValue::MakeObject();
        for (const auto& [key, member] : value.asObject()) {
          if (key != "data") without_data[key] = member;
        }
        return without_data;
      }
      VMCPJsonValue stripped = VMCPJsonValue::MakeObject();
      for (const auto& [key, member] : value.asObject()) {
        stripped[key] = ExtractImageContent(member, content);
      }
      return stripped;
    }
    case VMCPJsonValue::Array: {
      VMCPJsonValue stripped = VMCPJsonValue::MakeArray();
      for (const VMCPJsonValue& element : value.asArray()) {
        stripped.push_back(ExtractImageContent(element, content));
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
  const VMCPJsonValue stripped = ExtractImageContent(reply, content);
  content.push_back(TextItem(stripped.dump()));

  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  result["content"] = std::move(content);
  if (!ok) result["isError"] = true;
  return MakeResult(id, std::move(result));
}

}  // namespace Qorn::mcp::internal
