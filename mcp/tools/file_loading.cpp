/*
 * Defines the load_file tool, which hands one path to the host's loader and turns the loaded
 * object into a handle reply, or the loader's failure into an error reply naming the path.
 */
#include "mcp/tools/file_loading.h"

#include <list>
#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"

namespace Qorn::mcp {

namespace {

VMCPJsonValue LoadFile(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  const std::string path = args.text("path");
  // An absent or empty path is refused before the host loader is called.
  if (path.empty()) return ErrorReply("missing 'path'");

  Qorn::VLoader::LoadSuccess result;
  Tessel::StrongPtr<Qorn::VObject> object =
      Qorn::VLoader::Load(result, std::list<std::string>{path}, "", Qorn::VLoaderMode());
  if (!object.isLive()) {
    // The loader may fail without giving a reason; a generic one keeps the message readable, e.g.
    // "could not load '/a.dat': load error".
    const std::string reason = result.error.empty() ? "load error" : result.error;
    return ErrorReply("could not load '" + path + "': " + reason);
  }

  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(object);
  // The name of the loader that read the file is reported only when the host filled it in.
  if (!result.loader.empty()) reply["loader"] = result.loader;
  return reply;
}

constexpr ToolParameter kLoadFileParameters[] = {
    {"path", ParameterType::kString, true,
     "Absolute path of the file to load."},
};

}  // namespace

const BuiltinTool kLoadFileTool = {
    .name = "load_file",
    .description =
        "Load a data or scene file from disk into Tesk. Safe for DATA files. Do NOT use it to "
        "reinstate a whole saved .tsk scene - a saved scene cannot be replayed into a live session "
        "and has been seen to destabilise one; see run_script for what is established and for the "
        "route that works.",
    .parameters = kLoadFileParameters,
    .context = ContextArgument::kIgnored,
    .run = LoadFile,
    .title = "Load file",
    .annotations = {.open_world = true},
};

}  // namespace Qorn::mcp
