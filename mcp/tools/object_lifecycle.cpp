#include "mcp/tools/object_lifecycle.h"

#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/error_reply.h"
#include "mcp/tools/handles.h"

namespace Qorn::mcp {
namespace {

std::string ProposedName(const std::string& name, const Qorn::VCreatorBase& creator,
                         const std::string& creator_argument) {
  if (!name.empty()) return name;
  if (!creator.identifier().empty()) return creator.identifier();
  const size_t slash = creator_argument.rfind('/');
  return slash == std::string::npos ? creator_argument : creator_argument.substr(slash + 1);
}

}  // namespace

VMCPJsonValue CreateObject(const VMCPJsonValue& args) {
  const std::string creator_name = args["creator"].asString("");
  const std::string name = args["name"].asString("");
  if (creator_name.empty()) return ErrorReply("missing 'creator'");

  Tessel::StrongPtr<Qorn::VCreatorBase> creator = Tessel::DynamicCast<Qorn::VCreatorBase>(
      Qorn::VManagedObject::find(typeid(Qorn::VInputCreatorBase), creator_name).lock());
  if (!creator.isLive()) return ErrorReply("no creator matched '" + creator_name + "'");

  const std::string proposed = ProposedName(name, *creator, creator_name);
  Tessel::StrongPtr<Qorn::VObject> object = creator->create(Qorn::VCreationRequest{proposed, {}});
  if (!object.isLive()) return ErrorReply("could not create '" + creator_name + "'");

  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["success"] = true;
  reply["object"] = HandleFor(object);
  reply["name"] = object->name();
  if (name.empty()) {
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

VMCPJsonValue DeleteObject(const VMCPJsonValue& args) {
  const std::string handle = args["object"].asString("");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object)
    return ErrorReply("unknown object '" + handle + "' - call list_objects to see what exists");
  object->remove();
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["success"] = true;
  reply["object"] = handle;
  return reply;
}

}  // namespace Qorn::mcp
