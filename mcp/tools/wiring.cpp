/*
 * Implements the connect_objects and disconnect_objects tools, which add or remove the feed from
 * one object's output into another object's input slot. Each handler resolves handles through
 * FindObject and checks that the named input slot is live. It then makes the change and schedules
 * the object at time 0.0 with the given context. Last, it re-reads the slot through FeedingObject,
 * so "verified" reports what the slot actually reads rather than what the call returned. A change
 * that did not take hold becomes a failure through MarkFailed, which keeps the members already
 * added.
 */
#include "mcp/tools/wiring.h"

#include <string>
#include <vector>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"
#include "mcp/tools/object_description.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

// Gathers the names a source reports as outputs, so connect_objects can pick the output itself
// when there is only one; apply returns true for every name and ignores the parameter.
class OutNames : public Qorn::VOutputIterator {
 public:
  bool apply(const std::string& name, const Tessel::StrongPtr<Qorn::VParameter>&) override {
    names.push_back(name);
    return true;
  }
  std::vector<std::string> names;
};

// Comma-joins names for error text: {"a", "b", "c"} gives "a, b, c", and an empty list gives an
// empty string.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// Used by both tools when getSlot finds no live slot under the given name.
std::string NoSlotText(const std::string& object, const std::string& input) {
  return "'" + object + "' has no input slot '" + input +
         "' - check the exact name with describe_object";
}

// Checks run in a fixed order (destination, source, input name, input slot), so the first problem
// found is the one reported; the output name is judged only by attach.
VMCPJsonValue ConnectObjects(const ToolArguments& args, const Context& context) {
  const std::string object_handle = args.text("object");
  const std::string input = args.text("input");
  const std::string source_handle = args.text("source");
  std::string output = args.text("output");

  Tessel::StrongPtr<Qorn::VObject> destination = FindObject(object_handle);
  if (!destination) return ErrorReply("unknown destination object '" + object_handle + "'");
  Tessel::StrongPtr<Qorn::VObject> source = FindObject(source_handle);
  if (!source) return ErrorReply("unknown source object '" + source_handle + "'");
  if (input.empty()) return ErrorReply("missing 'input' (the destination slot to feed)");
  if (!destination->getSlot(input).isLive()) return ErrorReply(NoSlotText(object_handle, input));

  // With no 'output', the source must report exactly one output; for outputs x and y the reply
  // reads "specify 'output': 'src' provides several outputs (x, y)".
  if (output.empty()) {
    OutNames outputs;
    source->iterate_outputs(outputs, typeid(void));
    if (outputs.names.empty())
      return ErrorReply("source '" + source_handle + "' provides no outputs to connect");
    if (outputs.names.size() > 1)
      return ErrorReply("specify 'output': '" + source_handle + "' provides several outputs (" +
                        Joined(outputs.names) + ")");
    output = outputs.names.front();
  }

  // kAttachAlreadyConnected counts as success, so repeating the same connection succeeds, in line
  // with the tool's idempotent annotation.
  const Qorn::VSlotContainer::AttachErrorCode code = destination->attach(input, source, output);
  if (code != Qorn::VSlotContainer::kAttachAccepted &&
      code != Qorn::VSlotContainer::kAttachAlreadyConnected)
    return ErrorReply("could not connect " + object_handle + "." + input + " <= " + source_handle +
                      "." + output + ": " + Qorn::VSlotContainer::AttachErrorCodeMessage(code));

  // The slot is fetched again after scheduling rather than reused, so verification sees its state
  // after both attach and scheduling.
  Qorn::VScheduler::schedule(destination, 0.0, context);
  Tessel::StrongPtr<Qorn::VObject> actual = FeedingObject(destination->getSlot(input));

  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(destination);
  reply["input"] = input;
  reply["source"] = HandleFor(source);
  reply["output"] = output;
  // A null feeder and a different feeder both fail verification; the text below tells the two
  // apart.
  const bool verified = actual && actual == source;
  reply["verified"] = verified;
  if (verified) return reply;
  const std::string slot_text = "'" + object_handle + "." + input + "'";
  MarkFailed(reply, actual ? slot_text + " was accepted but now reads from '" + HandleFor(actual) +
                                 "', not '" + source_handle + "'."
                           : slot_text + " accepted the connection but is still not reading from '" +
                                 source_handle + "'.");
  return reply;
}

// No source handle is taken here: the feeder is found from the slot itself.
VMCPJsonValue DisconnectObjects(const ToolArguments& args, const Context& context) {
  const std::string handle = args.text("object");
  const std::string input = args.text("input");

  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object) return UnknownObjectReply(handle);
  if (input.empty()) return ErrorReply("missing 'input' (the slot to disconnect)");
  Tessel::StrongPtr<Qorn::VSlot> slot = object->getSlot(input);
  if (!slot.isLive()) return ErrorReply(NoSlotText(handle, input));

  // Read before anything changes, so the reply can name it in was_connected_from.
  Tessel::StrongPtr<Qorn::VObject> former = FeedingObject(slot);
  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(object);
  reply["input"] = input;
  // An unfed input is a success with a note and no "verified" member, since nothing was changed or
  // re-read.
  if (!former) {
    reply["note"] = "'" + input + "' was not fed by another object; nothing to disconnect.";
    return reply;
  }
  reply["was_connected_from"] = HandleFor(former);

  // A false return from mkUniqueParameterInput is a failure that still carries was_connected_from.
  if (!object->mkUniqueParameterInput(input)) {
    MarkFailed(reply, "could not disconnect '" + handle + "." + input + "'.");
    return reply;
  }
  Qorn::VScheduler::schedule(object, 0.0, context);

  // Any object still feeding the freshly fetched slot turns the reply into a failure naming that
  // feeder.
  if (Tessel::StrongPtr<Qorn::VObject> actual = FeedingObject(object->getSlot(input))) {
    reply["verified"] = false;
    MarkFailed(reply, "'" + handle + "." + input + "' still reads from '" + HandleFor(actual) + "'.");
    return reply;
  }
  reply["verified"] = true;
  reply["note"] =
      "Nothing feeds this input any more, and the slot now owns its own copy of the value - which "
      "is the value the source LAST FED IT, not a pre-connection value, and not empty. "
      "Disconnecting does not clear an input: if you need it genuinely unset, set it explicitly "
      "or recreate the object. describe_object shows what it holds.";
  return reply;
}

// Only 'output' is marked false, matching ConnectObjects, which fills it in when the argument is
// empty.
constexpr ToolParameter kConnectObjectsParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the DESTINATION object - the consumer whose input slot is to be fed."},
    {"input", ParameterType::kString, true,
     "Exact name of the destination's INPUT slot to feed, spelled as describe_object reports "
     "it."},
    {"source", ParameterType::kString, true,
     "Name of the SOURCE object that provides the data."},
    {"output", ParameterType::kString, false,
     "Exact name of the source's OUTPUT slot to take, from describe_object's 'outputs'. May "
     "be omitted when the source has a single output."},
};

constexpr ToolParameter kDisconnectObjectsParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of the object whose input is to be freed - the CONSUMER end of the wire, the same "
     "'object' you passed to connect_objects."},
    {"input", ParameterType::kString, true,
     "Exact name of that object's INPUT slot to disconnect."},
};

}  // namespace

const BuiltinTool kConnectObjectsTool = {
    .name = "connect_objects",
    .description =
        "Wire one existing object's OUTPUT into another existing object's INPUT slot "
        "(destination.input <= source.output). This is how you attach an input that is an OBJECT "
        "rather than a plain value. It also wires ACTION inputs (a lasso's MouseLeft into an "
        "editor's select, say); the two then share one action - see trigger_action. The reply "
        "reports 'verified': the slot is re-read after connecting, so a connection that did not "
        "hold comes back as a failure.",
    .parameters = kConnectObjectsParameters,
    .context = ContextArgument::kResolved,
    .run = ConnectObjects,
    .title = "Connect objects",
    .annotations = {.idempotent = true},
};

const BuiltinTool kDisconnectObjectsTool = {
    .name = "disconnect_objects",
    .description =
        "Undo a connect_objects: stop an object's input being fed by another object, giving the "
        "slot its own private value back. Works for an ACTION input too (one wired from another "
        "object's action output); the detached action is deliberately left \"never fired\" so it "
        "cannot go off by itself. This does NOT delete either object - use delete_object for that. "
        "Succeeds quietly if the slot was not connected in the first place, so it is safe to use "
        "to make sure. The reply reports 'verified', the slot being re-read afterwards.",
    .parameters = kDisconnectObjectsParameters,
    .context = ContextArgument::kResolved,
    .run = DisconnectObjects,
    .title = "Disconnect objects",
    .annotations = {.destructive = true, .idempotent = true},
};

}  // namespace Qorn::mcp
