#include "mcp/endpoint/tool_catalog.h"

#include <vector>

#include "mcp/endpoint/tool_declaration.h"
#include "mcp/endpoint/tool_registry.h"

namespace Qorn::mcp {
namespace {

enum ParameterType { kString, kBool, kInt, kNumber, kStringArray, kContext };
enum Requirement { kOptional, kRequired };

struct Parameter {
  const char* name;
  ParameterType type;
  Requirement requirement;
  const char* description;  // null for kContext, which brings its own
};

struct BuiltinTool {
  const char* name;
  const char* description;
  std::vector<Parameter> parameters;
};

// The built-in tools in the order tools/list shows them, each parameter in the
// order it is documented. These texts are what an agent reads to decide what
// to call: they are the program's documentation to it.
const std::vector<BuiltinTool>& BuiltinTools() {
  static const std::vector<BuiltinTool> tools = {
    {"list_creators",
     "Discover object kinds you can create. With no filter it returns an overview of the "
     "categories that exist (with counts); with a filter it lists that category's/keyword's "
     "creators, each with its category, maturity 'quality' and a description. Use it whenever "
     "you do not already know the exact creator name for create_object.",
     {{"filter", kString, kOptional,
       "Case-insensitive substring matching a creator name or category (e.g. \"sphere\", "
       "\"grid\", \"creategrid\"). Omit it to get a category overview first; then pass one to "
       "list that category's creators."},
      {"include_experimental", kBool, kOptional,
       "If true, also list experimental/outdated and developer-example types. Usually leave "
       "false: a filtered search that finds nothing modern already widens to experimental kinds "
       "automatically."}}},
    {"create_object",
     "Create a new object in Tesk using the given creator. The reply reports the name the "
     "object actually got, which is what to use from then on - pass 'name' if you want to "
     "choose it.",
     {{"creator", kString, kRequired,
       "Creator name, exactly as returned by list_creators."},
      {"name", kString, kOptional,
       "Optional name for the new object - the name you will see in the scene and in saved "
       "scripts, NOT the creator. Omit it and the object is named after the creator's "
       "identifier alone (a 'Classification/Labels' creator gives an object named 'Labels', "
       "with a numeric suffix if that name is taken), which is what a .tsk script author would "
       "write. Passed through verbatim otherwise."}}},
    {"delete_object",
     "Permanently delete an object from the scene - this really destroys the object itself.",
     {{"object", kString, kRequired,
       "Name of the object to delete (as shown by list_objects)."}}},
    {"load_file",
     "Load a data or scene file from disk into Tesk. Safe for DATA files. Do NOT use it to "
     "reinstate a whole saved .tsk scene - a saved scene cannot be replayed into a live session "
     "and has been seen to destabilise one; see run_script for what is established and for the "
     "route that works.",
     {{"path", kString, kRequired,
       "Absolute path of the file to load."}}},
    {"describe_object",
     "Deep-dive one object: what it is and does, its real editable input parameters (each with "
     "current value, type, any min/max range and a help text) and the outputs it provides to "
     "other objects. Each input also reports 'connected' and, when fed by another object, "
     "'connected_from' - the handle driving it - so use this to verify a connection you made "
     "really took hold. An input marked 'context_scoped' keeps a separate copy of its value per "
     "viewer: read and write it with the 'context' of the viewer you mean, or the call "
     "addresses a global master that viewer does not read (see the 'context' argument). "
     "Parameters also include the object's own 'zOvod::Net::*' slots when present - "
     "'zOvod::Net::status' (visible/icon/hidden in the Network editor) and 'zOvod::Net::x'/'y' "
     "(its position there) - readable and settable exactly like any other parameter, via "
     "set_parameter. Only present once the object has been shown in a live Network editor at "
     "least once; absent otherwise. For the whole scene at once use describe_scene instead.",
     {{"object", kString, kRequired,
       "Name of an existing object."},
      {"context", kContext, kOptional, nullptr}}},
    {"describe_scene",
     "Map the whole current scene in one call: every existing object with its type, category, "
     "what it does, what feeds it (inputs_from) and its key parameter values. Each object also "
     "reports 'network_status' when present - its qtesk Network editor visible/icon/hidden "
     "state - unconditionally, regardless of the 'parameters' truncation, since it's how you "
     "get a birds-eye view of what the network currently shows. Use set_parameter with "
     "'zOvod::Net::status'/'x'/'y' on an individual object (see describe_object) to change "
     "what's shown or its layout.",
     {{"filter", kString, kOptional,
       "Optional substring (object name, type or category) to focus on part of a large scene. "
       "Omit to map everything."},
      {"parameters", kBool, kOptional,
       "Include each object's key current parameter values (default true). Set false for just "
       "the topology."},
      {"context", kContext, kOptional, nullptr}}},
    {"list_objects",
     "List every object in the scene (name, type, category) and how they are connected - a "
     "quick topology overview. For what each object does and its parameter values, use "
     "describe_scene.",
     {}},
    {"send_interaction",
     "Drive the scene as if the mouse or keyboard had done it: publish a synthetic interaction "
     "event into the viewer context you name. This is how you operate an interactive tool - a "
     "lasso, a brush, a measuring line - without a human at the screen, and it is the only "
     "route to one, since an interaction event has no text form that set_parameter or "
     "run_script could reach. Nothing is created and nothing is rewired: this writes the very "
     "parameter a viewer's mouse writes, so real mouse input keeps working at the same time. "
     "Pass the 'context' of a viewer that has actually been interacted with, or "
     "exclusive-access arbitration between competing tools cannot work. One call is one event, "
     "so a drag is press, then moves, then release; the effect appears when the scene next "
     "renders.",
     {{"event", kString, kRequired,
       "Which event to simulate: \"move\", \"press\", \"release\", \"wheel\" or \"key\". This "
       "also decides how it is published - a move only when it differs from what the context "
       "already holds, everything else unconditionally, so a second identical click still "
       "counts as a second click."},
      {"x", kInt, kOptional,
       "Horizontal pixel position. The origin is the LOWER-LEFT corner of the viewport, so y "
       "counts upward - a viewer converts its own top-left window coordinate before publishing."},
      {"y", kInt, kOptional,
       "Vertical pixel position, counted upward from the bottom."},
      {"posx", kNumber, kOptional,
       "Horizontal position scaled to [0,1] across the viewport."},
      {"posy", kNumber, kOptional,
       "Vertical position scaled to [0,1]. Note this one is NOT flipped: it runs top-down while "
       "'y' runs bottom-up, matching what the GUI viewers publish."},
      {"buttons", kStringArray, kOptional,
       "Buttons held DURING this event: \"left\", \"middle\", \"right\". The set replaces "
       "whatever was held before rather than adding to it, so a release is expressed by "
       "omitting the button. An unrecognised name is an error, never ignored."},
      {"modifiers", kStringArray, kOptional,
       "Modifiers held: \"shift\", \"ctrl\", \"alt\", \"mod4\"."},
      {"wheel", kNumber, kOptional,
       "Absolute wheel position."},
      {"wheel_relative", kNumber, kOptional,
       "Wheel movement since the previous event."},
      {"text", kString, kOptional,
       "Text produced by keys being PRESSED, for a \"key\" event."},
      {"released_text", kString, kOptional,
       "Text produced by keys being RELEASED. Objects implementing a toggle compare this "
       "against 'text' to see that a key went down and came back up."},
      {"interaction_id", kInt, kOptional,
       "Gesture identifier. Only events sharing one are read as incremental, so a drag keeps "
       "one id across its moves. Omit it and a \"press\" starts a new gesture while every other "
       "event continues the current one."},
      {"context", kContext, kOptional, nullptr}}},
    {"list_contexts",
     "List the ValuePool/viewer CONTEXT names that exist right now, so you can pass one as "
     "another tool's 'context' argument instead of guessing. Also reports which context calls "
     "resolve against when you pass none. Call this before touching anything camera- or "
     "viewer-scoped: getting the context wrong there does not fail, it silently reads or writes "
     "an unused copy of the value.",
     {}},
    {"mcp_stats",
     "What this MCP endpoint has actually been asked, since the library was loaded: a count per "
     "JSON-RPC method and per tool, the request rate, and a ring of the most recent calls with "
     "a hash of their arguments - so an identical request repeated shows up as a repeat rather "
     "than having to be eyeballed. Use it when an endpoint seems busy without anyone asking it "
     "for anything: a client establishes a session once and then issues tool calls, so "
     "'initialize' counts that rival the tool calls mean the session is being re-established "
     "over and over, which is client-side churn rather than work. Reading this is not itself "
     "counted. Costs nothing and needs no restart or environment variable, so it also works on "
     "an instance that is already misbehaving.",
     {}},
    {"set_parameter",
     "Directly change one scalar parameter of an object to a new value (a number, boolean, "
     "colour tuple, enum, ...). This does NOT wire one object into another - to feed an input "
     "that takes another object (a colormap, a field) use connect_objects instead.",
     {{"object", kString, kRequired,
       "Name of the object."},
      {"parameter", kString, kRequired,
       "Exact parameter name (from describe_object)."},
      {"value", kString, kRequired,
       "The new value, as text (e.g. \"1.5\", \"true\", \"red\"). It is parsed into the "
       "parameter's real type."},
      {"context", kContext, kOptional, nullptr}}},
    {"trigger_action",
     "Fire an object's ACTION input - the equivalent of a user clicking that button in the Tesk "
     "interface. Use this for an input describe_object reports as \"action\": true; such inputs "
     "hold no value and cannot be set with set_parameter. They CAN be wired (connect_objects), "
     "e.g. a lasso's MouseLeft output into an editor's select input - but a wired input then "
     "shares ONE action with its source, so firing it runs the source's handler too, exactly as "
     "a real click on the source would. The reply names that source as 'shared_with'.",
     {{"object", kString, kRequired,
       "Name of the object that owns the action input."},
      {"input", kString, kRequired,
       "Exact name of the ACTION input to fire, spelled as describe_object reports it "
       "(describe_object marks such inputs with \"action\": true)."},
      {"context", kContext, kOptional, nullptr}}},
    {"connect_objects",
     "Wire one existing object's OUTPUT into another existing object's INPUT slot "
     "(destination.input <= source.output). This is how you attach an input that is an OBJECT "
     "rather than a plain value. It also wires ACTION inputs (a lasso's MouseLeft into an "
     "editor's select, say); the two then share one action - see trigger_action. The reply "
     "reports 'verified': the slot is re-read after connecting, so a connection that did not "
     "hold comes back as a failure.",
     {{"object", kString, kRequired,
       "Name of the DESTINATION object - the consumer whose input slot is to be fed."},
      {"input", kString, kRequired,
       "Exact name of the destination's INPUT slot to feed, spelled as describe_object reports "
       "it."},
      {"source", kString, kRequired,
       "Name of the SOURCE object that provides the data."},
      {"output", kString, kOptional,
       "Exact name of the source's OUTPUT slot to take, from describe_object's 'outputs'. May "
       "be omitted when the source has a single output."},
      {"context", kContext, kOptional, nullptr}}},
    {"disconnect_objects",
     "Undo a connect_objects: stop an object's input being fed by another object, giving the "
     "slot its own private value back. Works for an ACTION input too (one wired from another "
     "object's action output); the detached action is deliberately left \"never fired\" so it "
     "cannot go off by itself. This does NOT delete either object - use delete_object for that. "
     "Succeeds quietly if the slot was not connected in the first place, so it is safe to use "
     "to make sure. The reply reports 'verified', the slot being re-read afterwards.",
     {{"object", kString, kRequired,
       "Name of the object whose input is to be freed - the CONSUMER end of the wire, the same "
       "'object' you passed to connect_objects."},
      {"input", kString, kRequired,
       "Exact name of that object's INPUT slot to disconnect."},
      {"context", kContext, kOptional, nullptr}}},
    {"display_object",
     "Show an object. There is NO automatic module pick: call once with no 'module' to get the "
     "candidate render modules and their descriptions, read them, then call again with "
     "module=<your choice> to create the module and wire it up.",
     {{"object", kString, kRequired,
       "Name of the object to display."},
      {"module", kString, kOptional,
       "The exact render-module name to use, which YOU choose by reading the candidate modules' "
       "descriptions (call this with no module first, or list_display_options, to get them)."},
      {"include_experimental", kBool, kOptional,
       "If true, also offer experimental/outdated render modules."},
      {"context", kContext, kOptional, nullptr}}},
    {"list_display_options",
     "List every render module that can display this object, mature-first, each with a maturity "
     "'quality' and the author's summary/description. No automatic best pick.",
     {{"object", kString, kRequired,
       "Name of the object whose display options to list."},
      {"include_experimental", kBool, kOptional,
       "If true, also list experimental/outdated modules."}}},
    {"transform_object",
     "Create a non-display module that consumes this object's output to produce a NEW object - "
     "used to build chains, e.g. file -> grid before the grid can be displayed. Returns the new "
     "object's name; you can then display_object that.",
     {{"object", kString, kRequired,
       "Name of the object to transform."},
      {"operation", kString, kRequired,
       "Exact operation name from list_transforms, e.g. a step that builds a grid from a loaded "
       "file."},
      {"context", kContext, kOptional, nullptr}}},
    {"list_transforms",
     "List the non-display operations (convert/compute steps) that can consume this object's "
     "output, mature-first, each with a maturity 'quality' and the author's "
     "summary/description. No automatic best pick.",
     {{"object", kString, kRequired,
       "Name of the object whose transforms to list."},
      {"include_experimental", kBool, kOptional,
       "If true, also list experimental/outdated operations."}}},
    {"run_script",
     "Run a fragment of Tesk's own .tsk script language. This is the escape hatch that reaches "
     "anything the other tools do not: Tesk's whole application state IS a .tsk script, so any "
     "construct a saved project can express can be executed here - notably the {\"ViewerName\"} "
     "context-relative assignment syntax, which sets a per-viewer value without one "
     "set_parameter call per value. Prefer the specific tools for ordinary work (they verify "
     "what they did and report handles back); reach for this for bulk edits and for anything "
     "with no tool of its own. Read an existing .tsk file first if you are unsure of the syntax "
     "- guessing it wastes a step. DO NOT replay a whole saved scene through this tool. Two "
     "independent reasons. First, it cannot succeed anyway: save_state writes property values "
     "that contain literal newlines (an 'info'/'tooltip' string spanning lines), which do not "
     "parse back, so a replayed scene stops with syntax errors part-way through - leaving the "
     "scene half-rebuilt. Second, a full replay has been observed to crash one instance and "
     "hang another; the trigger is NOT established, so treat it as unsafe rather than as a "
     "known mechanism. In particular the obvious theory is wrong: a saved .tsk does delete each "
     "object before recreating it (the '<>' operator, under a '# DELETE IF EXISTS' comment), "
     "including the server handling this request, but that delete is REFUSED - the in-flight "
     "request holds a reference, so the object survives and the call answers normally (tested "
     "both build configs). To reinstate a saved scene, start a fresh instance with the .tsk on "
     "its command line; that is the route that works.",
     {{"script", kString, kOptional,
       "The .tsk script text to execute, one statement per line - exactly what would be in a "
       ".tsk file. Executed statement by statement in order; if one fails the earlier ones have "
       "already taken effect."},
      {"lines", kStringArray, kOptional,
       "The same script as an array of individual lines, instead of 'script'. Use whichever is "
       "easier to emit correctly."},
      {"directory", kString, kOptional,
       "Optional directory to run the script in, so any relative file path inside it resolves "
       "the way it would if the script had been loaded from a file there. Omit to use the "
       "process's own working directory."}}},
    {"save_state",
     "Write the current state to a file. With no 'object' this saves the WHOLE application "
     "state - the same thing the program's own File/Save writes, normally a .tsk script that "
     "recreates every object, parameter and connection. With an 'object' it instead uses that "
     "object's own exporters, if it has any. Call with no 'path' first to see which formats "
     "exist here.",
     {{"path", kString, kOptional,
       "Absolute path to write, INCLUDING the file extension - the extension is what selects "
       "the format. Omit to get the list of available formats/extensions instead of writing "
       "anything."},
      {"object", kString, kOptional,
       "Optional: save just this one object through an exporter it provides itself, instead of "
       "the whole application state."}}},
    {"capture_screenshot",
     "Render the current scene, as seen by an existing viewer, to a PNG image and return it. "
     "Requires a real render capability to be available at runtime (e.g. a GL-backed renderer "
     "active in this process) - fails with a clear error if none is, rather than guessing or "
     "blocking. Every successful result also includes a 'camera' object "
     "(observer/forward/right/up/frustum) describing that viewer's live camera pose at capture "
     "time - this is the only way to read live per-viewer camera state at all, independent of "
     "'depth'; no other tool exposes it. Can also capture a synced depth buffer (see 'depth') "
     "and render only a subset of the scene (see 'exclude'/'include').",
     {{"viewer", kString, kOptional,
       "Handle of the viewer to capture (from list_objects/describe_scene). Omit to capture the "
       "first viewer found in the scene."},
      {"width", kInt, kOptional,
       "Image width in pixels (default 800)."},
      {"height", kInt, kOptional,
       "Image height in pixels (default 600)."},
      {"alpha", kBool, kOptional,
       "If true, render RGBA instead of RGB (default false)."},
      {"depth", kBool, kOptional,
       "If true, also capture a depth buffer from the SAME rendered frame as the color image "
       "(guaranteed in sync - never two separate requests). Returns a 'depth' object alongside "
       "'image': a PNG plus 'offset'/'scale' to convert each pixel into linear distance from "
       "the camera along its view axis (EyeDepth = offset + scale*raw) - NOT full world-space "
       "XYZ. A capable client can go further to real per-pixel world-space XYZ using the "
       "'camera' object (see below) - see fathom/mcp/GUIDE.md for the exact recipe."},
      {"depth_format", kString, kOptional,
       "Only meaningful with depth=true. \"png8\" (default): a viewable grayscale depth image, "
       "256 levels. \"png16\": full 65536-level precision, packed into the PNG's red (high "
       "byte) and green (low byte) channels - reconstruct raw = R*256+G before applying "
       "offset/scale. Use png16 for anything beyond a quick visual check."},
      {"exclude", kStringArray, kOptional,
       "Object handles to remove from this render only (e.g. drop a background or bounding-box "
       "object so it doesn't clutter a shot meant for inspecting a point cloud) - does not "
       "touch the scene itself, just this one capture. Mutually exclusive with 'include'. "
       "Anything the frame actually DRAWS can be excluded - scene content, backgrounds, "
       "celestial objects, and screen-space overlays such as an interaction lasso. The only "
       "exception is the camera/lens/navigation band, which draws nothing and instead "
       "establishes the projection and lighting: naming one of those is refused with its "
       "RenderCategory, because removing it would render black rather than omit something "
       "visible. An unresolvable handle is an error too, not a silent skip."},
      {"include", kStringArray, kOptional,
       "Render ONLY these object handles, nothing else in the scene - for isolating a single "
       "object. That means only these: unnamed backgrounds and overlays are dropped along with "
       "the rest of the content, so expect a bare object on an empty ground rather than the "
       "usual framing. The camera/lens/navigation band is still kept, since without it there is "
       "no frame to put the object in. Mutually exclusive with 'exclude'. An unresolvable "
       "handle is an error, not a silent skip."}}},
  };
  return tools;
}

VMCPJsonValue PropertyEntry(const Parameter& parameter) {
  switch (parameter.type) {
    case kString: return StringProp(parameter.description);
    case kBool: return BoolProp(parameter.description);
    case kInt: return IntProp(parameter.description);
    case kNumber: return NumberProp(parameter.description);
    case kStringArray: return StringArrayProp(parameter.description);
    case kContext: return ContextProp();
  }
  return VMCPJsonValue();
}

VMCPJsonValue Declaration(const BuiltinTool& tool) {
  VMCPJsonValue properties = VMCPJsonValue::MakeObject();
  std::vector<std::string> required;
  for (const Parameter& parameter : tool.parameters) {
    properties[parameter.name] = PropertyEntry(parameter);
    if (parameter.requirement == kRequired) required.push_back(parameter.name);
  }
  return DeclareTool(tool.name, tool.description, properties, required);
}

}  // namespace

VMCPJsonValue BuiltinToolCatalog() {
  VMCPJsonValue catalog = VMCPJsonValue::MakeArray();
  for (const BuiltinTool& tool : BuiltinTools()) catalog.push_back(Declaration(tool));
  return catalog;
}

VMCPJsonValue ToolCatalog() {
  VMCPJsonValue catalog = BuiltinToolCatalog();
  VMCPRegistry::DeclareAll(catalog);
  return catalog;
}

}  // namespace Qorn::mcp
