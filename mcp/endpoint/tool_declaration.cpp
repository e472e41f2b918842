/*
 * Builds the JSON pieces of a tool declaration. DeclareTool wraps properties in an object input
 * schema beside name and description, and AnnotateTool adds a title and the four behaviour hints.
 * Typed property entries all go through Property, and every context argument shares one long
 * description.
 */
#include "mcp/endpoint/tool_declaration.h"

#include <utility>

namespace Qorn::mcp {
namespace {

// The description of every tool's context argument. It repeats the context advice in the
// initialize instructions, and both are plain text, so a change to how contexts resolve means
// editing both.
constexpr const char* kContextDescription =
    "Name of the ValuePool/viewer context to act through (e.g. \"MonoViewer\"); call "
    "list_contexts for the names. ALWAYS PASS THIS WHEN YOU KNOW A CONTEXT. It is never the "
    "wrong choice: many values exist once PER VIEWER, and for those this is the only way to "
    "reach the copy that actually renders - while for a value that is global, naming a "
    "context simply lands on that global value anyway, exactly as omitting it would. Omitting "
    "it is the option with a failure mode: on a per-viewer value the call then reads or "
    "writes a global master the viewer no longer looks at, so it reports success, reads back "
    "the value you just wrote, and visibly changes nothing. Omit it only when no context is "
    "known - that is a legitimate, well-defined choice (the global value), not a guess. "
    "describe_object marks a per-viewer parameter \"context_scoped\": true; expect that on "
    "MOST of a wired network rather than on a few special objects, because every output and "
    "inout is per-viewer by construction and a wired input shares its source's parameter. Use "
    "the flag to tell \"I changed this viewer\" from \"I changed the value every viewer "
    "shares\", and verify a write by re-reading through the same context. With a single "
    "viewer the distinction is nearly invisible and shows up only as something not working; "
    "on a split multiviewer it is functional, since different viewers holding different "
    "values is the point.";

// Every property is an object holding a JSON Schema type name and a description. The description
// is written even when empty, as it is for StringArrayProp's items.
VMCPJsonValue Property(const char* type, const std::string& description) {
  VMCPJsonValue entry = VMCPJsonValue::MakeObject();
  entry["type"] = type;
  entry["description"] = description;
  return entry;
}

}  // namespace

VMCPJsonValue DeclareTool(const std::string& name, const std::string& description,
                          const VMCPJsonValue& properties, const std::vector<std::string>& required) {
  VMCPJsonValue schema = VMCPJsonValue::MakeObject();
  schema["type"] = "object";
  schema["properties"] = properties;
  // With nothing required, the "required" key is left out entirely instead of being written as an
  // empty array.
  if (!required.empty()) {
    VMCPJsonValue names = VMCPJsonValue::MakeArray();
    for (const std::string& parameter : required) names.push_back(parameter);
    schema["required"] = std::move(names);
  }
  VMCPJsonValue declaration = VMCPJsonValue::MakeObject();
  declaration["name"] = name;
  declaration["description"] = description;
  declaration["inputSchema"] = std::move(schema);
  return declaration;
}

// The declaration is taken by value so the caller can move it in. The title is written both at the
// top level and inside annotations.
VMCPJsonValue AnnotateTool(VMCPJsonValue declaration, const std::string& title,
                           const ToolAnnotations& annotations) {
  VMCPJsonValue hints = VMCPJsonValue::MakeObject();
  hints["title"] = title;
  // These are the MCP tool-annotation hint names, each copied from the descriptor's flags.
  hints["readOnlyHint"] = annotations.read_only;
  hints["destructiveHint"] = annotations.destructive;
  hints["idempotentHint"] = annotations.idempotent;
  hints["openWorldHint"] = annotations.open_world;
  declaration["title"] = title;
  declaration["annotations"] = std::move(hints);
  return declaration;
}

VMCPJsonValue StringProp(const std::string& description) { return Property("string", description); }
VMCPJsonValue BoolProp(const std::string& description) { return Property("boolean", description); }
VMCPJsonValue IntProp(const std::string& description) { return Property("integer", description); }
VMCPJsonValue NumberProp(const std::string& description) { return Property("number", description); }

// An array of strings whose items are a string property with an empty description.
VMCPJsonValue StringArrayProp(const std::string& description) {
  VMCPJsonValue entry = Property("array", description);
  entry["items"] = StringProp("");
  return entry;
}

// A string property carrying the shared context description.
VMCPJsonValue ContextProp() { return StringProp(kContextDescription); }

}  // namespace Qorn::mcp
