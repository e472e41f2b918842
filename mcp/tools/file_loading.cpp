#include "mcp/tools/file_loading.h"

#include <list>
#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/error_reply.h"
#include "mcp/tools/handles.h"

namespace Qorn::mcp {

VMCPJsonValue LoadFile(const VMCPJsonValue& args) {
  const std::string path = args["path"].asString("");
  if (path.empty()) return ErrorReply("missing 'path'");

  Qorn::VLoader::LoadSuccess result;
  Tessel::StrongPtr<Qorn::VObject> object =
      Qorn::VLoader::Load(result, std::list<std::string>{path}, "", Qorn::VLoaderMode());
  if (!object.isLive()) {
    const std::string reason = result.error.empty() ? "load error" : result.error;
    return ErrorReply("could not load '" + path + "': " + reason);
  }

  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["success"] = true;
  reply["object"] = HandleFor(object);
  if (!result.loader.empty()) reply["loader"] = result.loader;
  return reply;
}

}  // namespace Qorn::mcp
