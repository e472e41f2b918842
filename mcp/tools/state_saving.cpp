/*
 * Implements save_state: it takes the whole application state, or one object named by its handle,
 * as the target and collects that target's live savers. Without a path it returns that list; with
 * one it writes through the saver the path's lowercased extension selects. A listing and a failed
 * extension lookup both carry the formats, so a caller can choose again.
 */
#include "mcp/tools/state_saving.h"

#include <cctype>
#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"

namespace Qorn::mcp {
namespace {

// Savers that are not live are left out; each entry pairs the name iterate_savers gives with that
// saver's extension.
VMCPJsonValue SaverFormats(const Qorn::VSaveable& target) {
  VMCPJsonValue formats = VMCPJsonValue::MakeArray();
  target.iterate_savers(
      [&](const std::string& name, const Tessel::StrongPtr<Qorn::TeskSaver>& saver) {
        if (!saver.isLive()) return true;
        VMCPJsonValue entry = VMCPJsonValue::MakeObject();
        entry["format"] = name;
        entry["extension"] = saver->extension();
        formats.push_back(entry);
        return true;
      });
  return formats;
}

// for_object matters only for an empty list, telling an object without exporters apart from a
// process with no global savers.
VMCPJsonValue FormatList(const VMCPJsonValue& formats, bool for_object) {
  VMCPJsonValue reply = SuccessReply();
  reply["formats"] = formats;
  if (!formats.asArray().empty())
    reply["note"] = "Call again with 'path' ending in one of these extensions to write the file.";
  else if (for_object)
    reply["note"] = "This object offers no save formats of its own.";
  else
    reply["note"] =
        "No global save formats are registered in this process at all - is the lectern plugin "
        "loaded?";
  return reply;
}

VMCPJsonValue SaveState(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  const std::string path = args.text("path");
  const std::string handle = args.text("object");

  Tessel::StrongPtr<Qorn::VObject> object;
  if (!handle.empty()) {
    object = FindObject(handle);
    // An unknown handle stops the call before anything is listed.
    if (!object) return UnknownObjectReply(handle);
  }
  // A named object never falls back to the global savers.
  const Qorn::VSaveable& target = object ? *object : Qorn::VSaveable::GlobalState();
  const VMCPJsonValue formats = SaverFormats(target);
  // With no path nothing is written, and the reply is a success carrying the list.
  if (path.empty()) return FormatList(formats, static_cast<bool>(object));
  // The system would cut the path at the NUL and write another file.
  if (path.find('\0') != std::string::npos)
    return ErrorReply("cannot write '" + io::PrintablePath(path) +
                      "': the path holds a NUL byte, which no file name can hold");

  // The last dot anywhere in the path: "out.d/scene" has the extension "d/scene".
  const size_t dot = path.rfind('.');
  // A path with no dot, or ending in one, is refused: both 'scene' and 'scene.' are.
  if (dot == std::string::npos || dot + 1 == path.size())
    return ErrorReply("'" + path +
                      "' has no file extension, and the extension is what selects the format. Call "
                      "save_state with no 'path' to see which extensions are available.");
  std::string extension = path.substr(dot + 1);
  // Lowered through unsigned char to keep each byte in tolower's defined range; 'Scene.TSK' looks
  // up 'tsk'.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  Tessel::StrongPtr<Qorn::TeskSaver> saver = target.getSaverByExt(extension);
  if (!saver.isLive()) {
    VMCPJsonValue reply = ErrorReply("no save format for extension '." + extension +
                                     "' - see 'formats' for what this target offers.");
    reply["formats"] = formats;
    return reply;
  }

  // The saver is handed an empty ValuePool pointer as its context.
  const bool saved = saver->Save(path, Tessel::StrongPtr<Qorn::ValuePool>());
  VMCPJsonValue reply = SuccessReply();
  reply["path"] = path;
  reply["format"] = saver->extension();
  if (object) reply["object"] = HandleFor(object);
  // A refused write still reports path and format, with success set to false.
  if (!saved) {
    MarkFailed(reply, "the '" + saver->extension() + "' saver refused to write '" + path +
                          "' - is the directory writable?");
  }
  return reply;
}

constexpr ToolParameter kSaveStateParameters[] = {
    {"path", ParameterType::kString, false,
     "Absolute path to write, INCLUDING the file extension - the extension is what selects "
     "the format. Omit to get the list of available formats/extensions instead of writing "
     "anything."},
    {"object", ParameterType::kString, false,
     "Optional: save just this one object through an exporter it provides itself, instead of "
     "the whole application state."},
};

}  // namespace

const BuiltinTool kSaveStateTool = {
    .name = "save_state",
    .description =
        "Write the current state to a file. With no 'object' this saves the WHOLE application "
        "state - the same thing the program's own File/Save writes, normally a .tsk script that "
        "recreates every object, parameter and connection. With an 'object' it instead uses that "
        "object's own exporters, if it has any. Call with no 'path' first to see which formats "
        "exist here.",
    .parameters = kSaveStateParameters,
    .context = ContextArgument::kIgnored,
    .run = SaveState,
    .title = "Save state",
    .annotations = {.destructive = true, .idempotent = true, .open_world = true},
};

}  // namespace Qorn::mcp
