/*
 * Implements set_parameter and trigger_action, both run with a resolved context. SetParameter
 * parses the text with setValueFromText in that context, then reads the slot again to report what
 * is now stored, adding notes when the read-back differs or the input is context-scoped. On a
 * refused write, WriteFailure probes the slot to pick the most specific advice. TriggerAction
 * checks that the input is an action, gets or creates its VAction through ActionIn, emits it, asks
 * the object to update, and uses FeedingObject to name any object sharing that action.
 */
#include "mcp/tools/parameter_writes.h"

#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"
#include "mcp/tools/object_description.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;
using ActionValue = Qorn::VTypedValueBase<Tessel::StrongPtr<Qorn::VAction>>;

// A slot without a live parameter counts as not an action.
bool IsActionInput(const Tessel::StrongPtr<Qorn::VSlot>& slot) {
  Tessel::StrongPtr<Qorn::VParameter> parameter = slot->getParameter();
  return parameter && parameter->isAction();
}

// The checks run in a fixed order: missing slot, action input, value naming an existing object,
// generic text. An action slot whose value happens to name an object therefore still gets the
// trigger_action advice.
std::string WriteFailure(const Tessel::StrongPtr<Qorn::VObject>& object, const std::string& handle,
                         const std::string& parameter, const std::string& value) {
  Tessel::StrongPtr<Qorn::VSlot> slot = object->getSlot(parameter);
  if (!slot.isLive())
    return "could not set '" + parameter + "' on '" + handle +
           "': no such parameter - check the exact name with describe_object";
  if (IsActionInput(slot))
    return "'" + parameter + "' on '" + handle +
           "' is an ACTION (a button-like trigger), not a value: call trigger_action instead.";
  // Treats the value as an object handle: if an object named e.g. "Colormap1" exists, the failed
  // write is taken as an attempted connection and the reply spells out the connect_objects call.
  if (FindObject(value))
    return "'" + parameter + "' on '" + handle +
           "' is a connection input, not a text value: to feed it the output of '" + value +
           "', call connect_objects with object='" + handle + "', input='" + parameter +
           "', source='" + value + "'.";
  return "could not set '" + parameter + "' on '" + handle +
         "': incompatible value, or this is a connection input that must be wired with "
         "connect_objects.";
}

// An empty context means the write went to the global master, which selects the warning text;
// otherwise the note names the viewer whose copy changed.
std::string ScopeNote(const std::string& parameter, const Context& context) {
  if (context)
    return "'" + parameter +
           "' is CONTEXT-SCOPED: each viewer keeps its own copy of this value. This write reached "
           "the '" + context->name() +
           "' context only - any other viewer holding its own copy is unchanged. Verify with "
           "describe_object using that same 'context', and repeat the write per viewer you mean "
           "to change.";
  return "WARNING: '" + parameter +
         "' is CONTEXT-SCOPED (each viewer keeps its own copy) and this call named no 'context', "
         "so the value went to the GLOBAL master. A viewer that holds its own copy - any viewer "
         "that has already rendered this object - does NOT read it, so this apparent success may "
         "change nothing on screen. The read-back above went to the same global master, so it "
         "cannot tell you either. Re-issue with 'context' set to the viewer you mean "
         "(list_contexts names them), then confirm with describe_object using that same "
         "'context'. Naming a context is never the wrong choice - on a global value the write "
         "lands there anyway - so pass one on every call where you know it.";
}

// The action the parameter holds in context (a pool's own copy, else the
// master). A parameter holding none gets a fresh one stored there first, so
// that the action fired is always the one the object's handler will see.
Tessel::StrongPtr<Qorn::VAction> ActionIn(const Tessel::StrongPtr<Qorn::VParameter>& parameter,
                                          const Context& context) {
  // Read in the same context the action will be emitted in, so a pool's own copy is used when it
  // has one.
  Tessel::StrongPtr<Qorn::VValueBase> value = parameter->getValue(context);
  const auto* held = dynamic_cast<const ActionValue*>(value.get());
  // A value of any other type yields an empty pointer, which TriggerAction turns into its "could
  // not fire" error.
  if (!held) return Tessel::StrongPtr<Qorn::VAction>();
  if (held->getValue().isLive()) return held->getValue();
  Tessel::StrongPtr<Qorn::VAction> fresh = Tessel::MakeStrong<Qorn::VAction>();
  // If storing the fresh action is refused, nothing is returned, so an action is never fired
  // unless the parameter holds it.
  if (!parameter->notifyValueChange(Qorn::MakeValue(fresh), context, ""))
    return Tessel::StrongPtr<Qorn::VAction>();
  return fresh;
}

VMCPJsonValue SetParameter(const ToolArguments& args, const Context& context) {
  const std::string handle = args.text("object");
  const std::string parameter = args.text("parameter");
  const std::string value = args.text("value");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object) return UnknownObjectReply(handle);

  Tessel::StrongPtr<Qorn::VSlot> slot = object->getSlot(parameter);
  Tessel::StrongPtr<Qorn::VParameter> target =
      slot.isLive() ? slot->getParameter() : Tessel::StrongPtr<Qorn::VParameter>();
  // A missing slot, a non-live parameter and a refused parse all leave ok false and go to
  // WriteFailure.
  const bool ok = target.isLive() && target->setValueFromText(value, context, "");

  if (!ok) return ErrorReply(WriteFailure(object, handle, parameter, value));

  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(object);
  reply["parameter"] = parameter;
  reply["requested"] = value;

  // The slot is looked up again and read in the same context as the write, so for a context-scoped
  // input the reply shows that viewer's copy, or the master when context is empty.
  Tessel::StrongPtr<Qorn::VSlot> reread = object->getSlot(parameter);
  Tessel::StrongPtr<Qorn::VParameter> stored =
      reread.isLive() ? reread->getParameter() : Tessel::StrongPtr<Qorn::VParameter>();
  const std::string readback = stored.isLive() ? stored->getValueAsText(context, "", false) : "";
  reply["value"] = readback;

  std::string note;
  // An empty read-back never adds this note; e.g. a request of "1.5" that reads back as "1.50"
  // does.
  if (!readback.empty() && readback != value)
    note = "The stored value reads back as '" + readback + "' rather than '" + value +
           "' (it may be clamped, snapped to an enum entry, or reformatted). This is the value "
           "now in effect.";
  // The scope note is appended after any read-back note, joined by one space, so both can appear
  // in a single "note".
  if (stored.isLive() && stored->isContextScoped()) {
    reply["context_scoped"] = true;
    if (!note.empty()) note += ' ';
    note += ScopeNote(parameter, context);
  }
  if (!note.empty()) reply["note"] = note;
  return reply;
}

VMCPJsonValue TriggerAction(const ToolArguments& args, const Context& context) {
  const std::string handle = args.text("object");
  const std::string input = args.text("input");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object) return UnknownObjectReply(handle);

  Tessel::StrongPtr<Qorn::VSlot> slot = object->getSlot(input);
  if (!slot.isLive())
    return ErrorReply("'" + handle + "' has no input '" + input +
                      "' - check the exact name with describe_object");
  if (!IsActionInput(slot))
    return ErrorReply("'" + input + "' on '" + handle + "' is not an action (button) input.");

  Tessel::StrongPtr<Qorn::VParameter> parameter = slot->getParameter();
  Tessel::StrongPtr<Qorn::VAction> action =
      parameter.isLive() ? ActionIn(parameter, context) : Tessel::StrongPtr<Qorn::VAction>();
  if (!action) return ErrorReply("could not fire action '" + input + "' on '" + handle + "'.");

  // The action is emitted first; the request then schedules the object so its handler runs on the
  // next scene update.
  action->emitAction(context, parameter);
  object->request(Qorn::VRequest(context, true), 0.0);

  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(object);
  reply["input"] = input;
  reply["triggered"] = true;
  const std::string fired =
      "Action fired; the object is scheduled to run it. The effect appears when the scene next "
      "updates.";
  // Only a live feeding object is reported; with none, the reply carries just the plain fired
  // note.
  Tessel::StrongPtr<Qorn::VObject> source = FeedingObject(slot);
  if (!source) {
    reply["note"] = fired;
    return reply;
  }
  const std::string source_handle = HandleFor(source);
  reply["shared_with"] = source_handle;
  reply["note"] = fired + " NOTE: '" + input + "' is wired from '" + source_handle +
                  "', which means the two share ONE action - firing it runs that object's "
                  "handler as well, exactly as a real click on it would. Disconnect the input "
                  "first if you need to drive this object alone.";
  return reply;
}

constexpr ToolParameter kSetParameterParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object."},
    {"parameter", ParameterType::kString, true,
     "Exact parameter name (from describe_object)."},
    {"value", ParameterType::kString, true,
     "The new value, as text (e.g. \"1.5\", \"true\", \"red\"). It is parsed into the "
     "parameter's real type."},
};

constexpr ToolParameter kTriggerActionParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object that owns the action input."},
    {"input", ParameterType::kString, true,
     "Exact name of the ACTION input to fire, spelled as describe_object reports it "
     "(describe_object marks such inputs with \"action\": true)."},
};

}  // namespace

// Marked idempotent: writing the same value again leaves the same stored value.
const BuiltinTool kSetParameterTool = {
    .name = "set_parameter",
    .description =
        "Directly change one scalar parameter of an object to a new value (a number, boolean, "
        "colour tuple, enum, ...). This does NOT wire one object into another - to feed an input "
        "that takes another object (a colormap, a field) use connect_objects instead.",
    .parameters = kSetParameterParameters,
    .context = ContextArgument::kResolved,
    .run = SetParameter,
    .title = "Set parameter",
    .annotations = {.idempotent = true},
};

// No annotations are set, since each call fires the action again.
const BuiltinTool kTriggerActionTool = {
    .name = "trigger_action",
    .description =
        "Fire an object's ACTION input - the equivalent of a user clicking that button in the Tesk "
        "interface. Use this for an input describe_object reports as \"action\": true; such inputs "
        "hold no value and cannot be set with set_parameter. They CAN be wired (connect_objects), "
        "e.g. a lasso's MouseLeft output into an editor's select input - but a wired input then "
        "shares ONE action with its source, so firing it runs the source's handler too, exactly as "
        "a real click on the source would. The reply names that source as 'shared_with'.",
    .parameters = kTriggerActionParameters,
    .context = ContextArgument::kResolved,
    .run = TriggerAction,
    .title = "Trigger action",
    .annotations = {},
};

}  // namespace Qorn::mcp
