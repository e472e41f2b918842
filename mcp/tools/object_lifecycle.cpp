/*
 * Creates and removes scene objects for create_object and delete_object. CreateObject looks the
 * creator up by exact name among the registered input creators, picks a proposed name with
 * ProposedName, asks the creator to build the object and reports the name the object actually got.
 * DeleteObject resolves a handle and removes that object. Both tools declare their context
 * ignored, so RunTool runs them without resolving a 'context' argument.
 */
#include "mcp/tools/object_lifecycle.h"

#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"

namespace Qorn::mcp {
namespace {

// Fallback order: the given name, then the creator's identifier, then the creator argument after
// its last '/'. With an empty identifier, "Classification/Labels" gives "Labels", and an argument
// without a slash is used whole.
std::string ProposedName(const std::string& name, const Qorn::VCreatorBase& creator,
                         const std::string& creator_argument) {
  if (!name.empty()) return name;
  if (!creator.identifier().empty()) return creator.identifier();
  const size_t slash = creator_argument.rfind('/');
  return slash == std::string::npos ? creator_argument : creator_argument.substr(slash + 1);
}

VMCPJsonValue CreateObject(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  const std::string creator_name = args.text("creator");
  const std::string name = args.text("name");
  // Checked before any lookup so an empty creator name is never searched for.
  if (creator_name.empty()) return ErrorReply("missing 'creator'");

  // If the lookup finds nothing, or its result is not a VCreatorBase, creator is not live and the
  // call ends with the no-match error.
  Tessel::StrongPtr<Qorn::VCreatorBase> creator = Tessel::DynamicCast<Qorn::VCreatorBase>(
      Qorn::VManagedObject::find(typeid(Qorn::VInputCreatorBase), creator_name).lock());
  if (!creator.isLive()) return ErrorReply("no creator matched '" + creator_name + "'");

  const std::string proposed = ProposedName(name, *creator, creator_name);
  // The proposed name is only a request; the object's real name is read back from it below.
  Tessel::StrongPtr<Qorn::VObject> object = creator->create(Qorn::VCreationRequest{proposed, {}});
  if (!object.isLive()) return ErrorReply("could not create '" + creator_name + "'");

  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(object);
  // Read from the object rather than echoing proposed, because the host may have changed the name.
  reply["name"] = object->name();
  if (name.empty()) {
    // Comparing the actual name with the proposed one tells whether a suffix was added; the note
    // is written only when the caller gave no name.
    if (object->name() == proposed) {
      reply["note"] = "No 'name' was given, so the object was named '" + proposed +
                      "' after the creator's identifier. Pass 'name' when you want to choose it.";
    } else {
      reply["note"] =
          "No 'name' was given, so the object was named after the creator's identifier; another "
          "object already had that name, so a suffix was appended. Address it by the handle above.";
    }
  }
  return reply;
}

VMCPJsonValue DeleteObject(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  const std::string handle = args.text("object");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object)
    return ErrorReply("unknown object '" + handle + "' - call list_objects to see what exists");
  // The reply echoes the caller's handle rather than asking HandleFor about an object that has
  // just been removed.
  object->remove();
  VMCPJsonValue reply = SuccessReply();
  reply["object"] = handle;
  return reply;
}

constexpr ToolParameter kCreateObjectParameters[] = {
    {"creator", ParameterType::kString, true,
     "Creator name, exactly as returned by list_creators."},
    {"name", ParameterType::kString, false,
     "Optional name for the new object - the name you will see in the scene and in saved "
     "scripts, NOT the creator. Omit it and the object is named after the creator's "
     "identifier alone (a 'Classification/Labels' creator gives an object named 'Labels', "
     "with a numeric suffix if that name is taken), which is what a .tsk script author would "
     "write. Passed through verbatim otherwise."},
};

constexpr ToolParameter kDeleteObjectParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object to delete (as shown by list_objects)."},
};

}  // namespace

// No annotations are set, so the tool is neither read-only nor idempotent: each call may make
// another object.
const BuiltinTool kCreateObjectTool = {
    .name = "create_object",
    .description =
        "Create a new object in Tesk using the given creator. The reply reports the name the "
        "object actually got, which is what to use from then on - pass 'name' if you want to "
        "choose it.",
    .parameters = kCreateObjectParameters,
    .context = ContextArgument::kIgnored,
    .run = CreateObject,
    .title = "Create object",
    .annotations = {},
};

const BuiltinTool kDeleteObjectTool = {
    .name = "delete_object",
    .description =
        "Permanently delete an object from the scene - this really destroys the object itself.",
    .parameters = kDeleteObjectParameters,
    .context = ContextArgument::kIgnored,
    .run = DeleteObject,
    .title = "Delete object",
    .annotations = {.destructive = true, .idempotent = true},
};

}  // namespace Qorn::mcp
