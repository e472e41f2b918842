/*
 * Implements four tools that extend an object's pipeline. list_display_options and list_transforms
 * report the creators that can consume an object's output, while display_object and
 * transform_object create one by name, connect it to the object and schedule it in the resolved
 * context. The host's acceptor list for the object feeds both sides: a creator whose category is
 * "Display" counts as a display module, and any other as a transform. No tool picks a module
 * itself; with no module name, display_object returns the options instead of creating anything.
 */
#include "mcp/tools/modules.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "mcp/host/host.h"
#include "mcp/tools/creators.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

constexpr char kDisplayCategory[] = "Display";

// One acceptor of an object as the listing tools report it: name is the creator's identifier,
// quality its label, why the connection's explanation, and rank the raw quality used only for
// sorting.
struct ModuleOption {
  std::string name;
  std::string summary;
  std::string description;
  std::string quality;
  std::string why;
  int rank = 0;
};

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<ModuleOption> CollectModuleOptions(const Tessel::StrongPtr<Qorn::VObject>& object,
                                               bool include_experimental, bool display) {
  std::vector<ModuleOption> options;
  // The quality floor keeps experimental acceptors out unless asked for; the ceiling admits every
  // higher quality.
  const Tessel::StrongPtr<Qorn::VAcceptList> list =
      Qorn::VAcceptList::getAcceptors(object, QualityFloor(include_experimental), INT_MAX);
  if (!list) return options;
  for (const Qorn::VAcception& acception : *list) {
    Tessel::StrongPtr<Qorn::VCreatorBase> creator = acception.creator.lock();
    Tessel::StrongPtr<Qorn::VConnectionInfo> connection = acception.connection.lock();
    // An acceptor whose creator or connection is no longer live is skipped rather than reported.
    if (!creator.isLive() || !connection.isLive()) continue;
    // Splits one acceptor list in two: with display true only "Display" creators pass, with
    // display false every other category does.
    if ((creator->category() == kDisplayCategory) != display) continue;
    options.push_back({creator->identifier(), creator->summary(), creator->description(),
                       QualityLabel(creator->quality()), connection->why(), creator->quality()});
  }
  // Highest quality first; std::sort is not stable, so options of equal quality come in no
  // guaranteed order.
  std::sort(options.begin(), options.end(),
            [](const ModuleOption& a, const ModuleOption& b) { return a.rank > b.rank; });
  return options;
}

// name_key is "module" for display options and "operation" for transforms, matching the argument
// the agent passes back.
VMCPJsonValue ModuleOptionsToJson(const std::vector<ModuleOption>& options,
                                  const std::string& name_key) {
  VMCPJsonValue array = VMCPJsonValue::MakeArray();
  for (const ModuleOption& option : options) {
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry[name_key] = option.name;
    if (!option.summary.empty()) entry["summary"] = option.summary;
    // A description identical to the summary is left out so the reply does not say the same thing
    // twice.
    if (!option.description.empty() && option.description != option.summary)
      entry["description"] = option.description;
    if (!option.why.empty()) entry["why"] = option.why;
    entry["quality"] = option.quality;
    array.push_back(entry);
  }
  return array;
}

// The module made by CreateAndConnect, and what the replies say about it.
struct Connected {
  Tessel::StrongPtr<Qorn::VObject> child;
  std::string name;   // the matched creator's identifier
  std::string via;    // the input of child that consumes source's output
  std::string error;  // why nothing was made, when child is empty
};

// Matches module against every maturity: an agent that names a module has
// chosen it, whatever a listing would have shown.
Connected CreateAndConnect(const Tessel::StrongPtr<Qorn::VObject>& source,
                           const std::string& module, const std::string& category) {
  Connected result;
  const Tessel::StrongPtr<Qorn::VAcceptList> list =
      Qorn::VAcceptList::getAcceptors(source, INT_MIN, INT_MAX);
  // A missing or empty list means the source has no consumer at all, which is reported before the
  // name is looked at.
  if (!list || list->empty()) {
    result.error = "nothing can consume " + source->BaseName() + "'s output yet";
    return result;
  }
  const std::string wanted = Lowered(module);
  // creator and connection live outside the loop so that, after the break, they still hold the
  // chosen acceptor's pointers for the name, via and error text below.
  const Qorn::VAcception* chosen = nullptr;
  Tessel::StrongPtr<Qorn::VCreatorBase> creator;
  Tessel::StrongPtr<Qorn::VConnectionInfo> connection;
  for (const Qorn::VAcception& acception : *list) {
    creator = acception.creator.lock();
    connection = acception.connection.lock();
    if (!creator.isLive() || !connection.isLive()) continue;
    // An empty category admits every category; display_object passes "Display" so only render
    // modules can match.
    if (!category.empty() && creator->category() != category) continue;
    // Identifiers compare case-insensitively and the first match in acceptor order wins, so
    // "Slice" picks the same creator as "slice".
    if (Lowered(creator->identifier()) == wanted) {
      chosen = &acception;
      break;
    }
  }
  if (!chosen) {
    result.error = "'" + module + "' cannot consume " + source->BaseName() + "'s output";
    return result;
  }
  // name and via are filled before createChild so a failed creation can still name the module in
  // its error.
  result.name = creator->identifier();
  result.via = connection->via();
  // Creates the child from the chosen acceptor; chosen points into list, which is still held here.
  Tessel::StrongPtr<Qorn::VObject> child = source->createChild(*chosen);
  if (!child.isLive()) {
    result.error = "could not create or connect " + result.name;
    return result;
  }
  result.child = child;
  return result;
}

VMCPJsonValue OptionsReply(const ToolArguments& args, bool display) {
  const std::string handle = args.text("object");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object) return UnknownObjectReply(handle);
  const bool include_experimental = args.flag("include_experimental", false);
  const std::vector<ModuleOption> options =
      CollectModuleOptions(object, include_experimental, display);

  VMCPJsonValue reply = SuccessReply();
  // Echoes the handle exactly as passed, not the canonical HandleFor form.
  reply["object"] = handle;
  reply["count"] = static_cast<int>(options.size());
  if (display) {
    reply["options"] = ModuleOptionsToJson(options, "module");
    reply["note"] =
        "No automatic best pick: read each option's summary/description and choose the module that "
        "fits the data and the request yourself, then call display_object with that module.";
  } else {
    reply["transforms"] = ModuleOptionsToJson(options, "operation");
    std::string note =
        "No automatic best pick: read each operation's summary/description and choose the step "
        "yourself, then call transform_object with that operation.";
    // Only the transform listing mentions include_experimental in its note.
    if (!include_experimental)
      note += " Modern operations only; set include_experimental=true to see all.";
    reply["note"] = note;
  }
  return reply;
}

VMCPJsonValue ListDisplayOptions(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  return OptionsReply(args, true);
}

VMCPJsonValue ListTransforms(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  return OptionsReply(args, false);
}

VMCPJsonValue DisplayObject(const ToolArguments& args, const Context& context) {
  const std::string handle = args.text("object");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object) return UnknownObjectReply(handle);
  const std::string module = args.text("module");
  const bool include_experimental = args.flag("include_experimental", false);

  // With no module the call only lists display options and creates nothing; displayed false and
  // choose_module true tell the agent to call again with a choice.
  if (module.empty()) {
    const std::vector<ModuleOption> options =
        CollectModuleOptions(object, include_experimental, true);
    // An empty list at the requested maturity becomes an error suggesting a transform or
    // include_experimental.
    if (options.empty())
      return ErrorReply("nothing can directly display " + handle +
                        " yet - it likely needs a transform first (list_transforms), or retry with "
                        "include_experimental=true");
    VMCPJsonValue reply = SuccessReply();
    reply["object"] = handle;
    reply["displayed"] = false;
    reply["choose_module"] = true;
    reply["options"] = ModuleOptionsToJson(options, "module");
    reply["note"] =
        "No module chosen. Read each option's summary/description and quality, then call "
        "display_object again with module=<your choice>.";
    return reply;
  }

  // The Display category restricts the match to render modules, while the maturity is
  // unrestricted.
  const Connected made = CreateAndConnect(object, module, kDisplayCategory);
  if (!made.child)
    return ErrorReply(made.error +
                      " - try list_display_options (or include_experimental), or transform it "
                      "first if it is not directly displayable");
  // Scheduled in the context resolved from the call's 'context' argument; this is why the tool is
  // declared kResolved while the listing tools are not.
  Qorn::VScheduler::schedule(made.child, 0.0, context);
  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(made.child);
  reply["module"] = made.name;
  // connected_to is the canonical handle of the source, which may differ from the handle the agent
  // typed when a short name was resolved.
  reply["connected_to"] = HandleFor(object);
  if (!made.via.empty()) reply["via"] = made.via;
  return reply;
}

VMCPJsonValue TransformObject(const ToolArguments& args, const Context& context) {
  const std::string handle = args.text("object");
  const std::string operation = args.text("operation");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  // The object is checked before the operation, so an unknown handle is reported even when
  // 'operation' is also missing.
  if (!object) return UnknownObjectReply(handle);
  if (operation.empty()) return ErrorReply("missing 'operation'");

  // Passes no category, so the operation is matched against every acceptor's identifier.
  const Connected made = CreateAndConnect(object, operation, "");
  if (!made.child)
    return ErrorReply(made.error + " - call list_transforms to see the available operations");
  Qorn::VScheduler::schedule(made.child, 0.0, context);
  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(made.child);
  reply["operation"] = made.name;
  // from, like display_object's connected_to, is the canonical handle of the source.
  reply["from"] = HandleFor(object);
  return reply;
}

constexpr ToolParameter kDisplayObjectParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object to display."},
    {"module", ParameterType::kString, false,
     "The exact render-module name to use, which YOU choose by reading the candidate modules' "
     "descriptions (call this with no module first, or list_display_options, to get them)."},
    {"include_experimental", ParameterType::kBool, false,
     "If true, also offer experimental/outdated render modules."},
};

constexpr ToolParameter kListDisplayOptionsParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object whose display options to list."},
    {"include_experimental", ParameterType::kBool, false,
     "If true, also list experimental/outdated modules."},
};

// No include_experimental here: CreateAndConnect matches an operation at every maturity anyway.
constexpr ToolParameter kTransformObjectParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object to transform."},
    {"operation", ParameterType::kString, true,
     "Exact operation name from list_transforms, e.g. a step that builds a grid from a loaded "
     "file."},
};

constexpr ToolParameter kListTransformsParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object whose transforms to list."},
    {"include_experimental", ParameterType::kBool, false,
     "If true, also list experimental/outdated operations."},
};

}  // namespace

// Not annotated read-only or idempotent: each successful call creates and schedules another
// module.
const BuiltinTool kDisplayObjectTool = {
    .name = "display_object",
    .description =
        "Show an object. There is NO automatic module pick: call once with no 'module' to get the "
        "candidate render modules and their descriptions, read them, then call again with "
        "module=<your choice> to create the module and wire it up.",
    .parameters = kDisplayObjectParameters,
    .context = ContextArgument::kResolved,
    .run = DisplayObject,
    .title = "Display object",
    .annotations = {},
};

// Listing tools ignore the context argument because they only read the acceptor list and schedule
// nothing.
const BuiltinTool kListDisplayOptionsTool = {
    .name = "list_display_options",
    .description =
        "List every render module that can display this object, mature-first, each with a maturity "
        "'quality' and the author's summary/description. No automatic best pick.",
    .parameters = kListDisplayOptionsParameters,
    .context = ContextArgument::kIgnored,
    .run = ListDisplayOptions,
    .title = "List display options",
    .annotations = {.read_only = true, .idempotent = true},
};

const BuiltinTool kTransformObjectTool = {
    .name = "transform_object",
    .description =
        "Create a non-display module that consumes this object's output to produce a NEW object - "
        "used to build chains, e.g. file -> grid before the grid can be displayed. Returns the new "
        "object's name; you can then display_object that.",
    .parameters = kTransformObjectParameters,
    .context = ContextArgument::kResolved,
    .run = TransformObject,
    .title = "Transform object",
    .annotations = {},
};

const BuiltinTool kListTransformsTool = {
    .name = "list_transforms",
    .description =
        "List the non-display operations (convert/compute steps) that can consume this object's "
        "output, mature-first, each with a maturity 'quality' and the author's "
        "summary/description. No automatic best pick.",
    .parameters = kListTransformsParameters,
    .context = ContextArgument::kIgnored,
    .run = ListTransforms,
    .title = "List transforms",
    .annotations = {.read_only = true, .idempotent = true},
};

}  // namespace Qorn::mcp
