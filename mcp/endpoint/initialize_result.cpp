/*
 * Builds the initialize result: server name and version, a usage guide, and a capabilities block.
 * The block says the tool list can change, while resources offer neither subscriptions nor change
 * notices. The protocol version is chosen by AnsweredProtocolVersion, and
 * params["protocolVersion"] is the only part of params read.
 */
#include "mcp/endpoint/internal/initialize_result.h"

#include <string>

#include "mcp/endpoint/protocol_versions.h"

namespace Qorn::mcp::internal {
namespace {

// Sent as the result's "instructions". The tool names it cites are plain text that nothing checks
// against the catalogue, so renaming a tool means editing this text too. Its context advice
// repeats kContextDescription in tool_declaration.cpp.
constexpr const char* kInstructions =
    "This server drives a live Tesk/Ondara scientific-visualization session: a dataflow graph of "
    "objects, each made by a named 'creator', with typed input parameters and outputs that wire "
    "into other objects' inputs.\n"
    "\n"
    "Work in this order:\n"
    "1. describe_scene (or list_objects) to see what already exists. Objects are addressed by the "
    "opaque handles these tools return - echo one back verbatim, never reconstruct one by hand.\n"
    "2. list_creators to find the exact name of a kind you want; creator names cannot be guessed "
    "reliably.\n"
    "3. create_object, then connect_objects to wire it up. set_parameter is for plain values only "
    "- an input that takes another OBJECT (a field, a colormap) must be wired with "
    "connect_objects, and an input marked \"action\": true is a button: fire it with "
    "trigger_action.\n"
    "4. To draw something, call display_object with no 'module' to get the candidate render "
    "modules and their descriptions, read them, and call again naming your choice. There is "
    "deliberately no automatic best pick.\n"
    "\n"
    "Two things that will otherwise cost you a wasted step:\n"
    "- Always pass 'context' when you know one. Call list_contexts once and name the viewer on "
    "every call that reads or writes a value. It is never wrong: many values exist once per "
    "viewer and this is the only way to reach the copy that renders, while for a global value "
    "naming a context lands on that global value anyway. Omitting it is what fails, and it fails "
    "silently - the call reports success, reads back the value you just wrote, and changes "
    "nothing visible. describe_object marks a per-viewer parameter \"context_scoped\": true; "
    "expect that on most of a wired network, not just on Camera.\n"
    "- run_script executes Tesk's own .tsk script language and reaches anything the tools do "
    "not, but the individual tools verify their work and hand back handles - prefer them for "
    "ordinary steps.\n"
    "\n"
    "If a render capability is active in this process, capture_screenshot lets you SEE the "
    "result - use it to check your own work rather than assuming a wiring looked right.";

// An exact, case-sensitive match returns the client's own version. Anything else, including an
// absent or empty value, gets kProtocolVersions[0]. For example, a client asking for an unlisted
// version is answered with the first entry.
std::string AnsweredProtocolVersion(const std::string& requested) {
  for (const char* supported : kProtocolVersions) {
    if (requested == supported) return requested;
  }
  return kProtocolVersions[0];
}

}  // namespace

VMCPJsonValue InitializeResult(const VMCPJsonValue& params) {
  VMCPJsonValue server_info = VMCPJsonValue::MakeObject();
  server_info["name"] = "tesk";
  server_info["version"] = "1.0";

  VMCPJsonValue tools = VMCPJsonValue::MakeObject();
  // Tools may change between listings because ToolCatalog is rebuilt on every call as providers
  // are registered or removed.
  tools["listChanged"] = true;
  VMCPJsonValue resources = VMCPJsonValue::MakeObject();
  // Resources come from the fixed kResourceTable, so there is nothing to subscribe to and the list
  // never changes.
  resources["subscribe"] = false;
  resources["listChanged"] = false;
  VMCPJsonValue capabilities = VMCPJsonValue::MakeObject();
  capabilities["tools"] = tools;
  capabilities["resources"] = resources;

  VMCPJsonValue result = VMCPJsonValue::MakeObject();
  // A missing or non-string protocolVersion reads as "", which matches no entry and so takes the
  // default.
  result["protocolVersion"] = AnsweredProtocolVersion(params["protocolVersion"].asString(""));
  result["serverInfo"] = server_info;
  result["capabilities"] = capabilities;
  result["instructions"] = kInstructions;
  return result;
}

}  // namespace Qorn::mcp::internal
