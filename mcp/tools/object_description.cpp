/*
 * Builds the describe_object reply for one scene object, reading every value through the caller's
 * context. DescribeObject resolves the handle and walks the object's inputs into rows made by
 * InputRow. It collects the names of the listed inputs first, then passes them to OutCollector so
 * that outputs sharing a name with a listed input are flagged. FeedingObject, CreatorTextsOf and
 * DisplayName are exported through the header; parameter_writes.cpp also uses FeedingObject to
 * name the object wired into an input.
 */
#include "mcp/tools/object_description.h"

#include <optional>
#include <set>

#include "mcp/host/host.h"
#include "mcp/tools/handles.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

// The text of the named input when it holds a non-empty text value. An empty
// one counts as unset, so that it does not hide a name the next input gives.
std::optional<std::string> TextInput(const Context& context,
                                     const Tessel::StrongPtr<Qorn::VObject>& object,
                                     const std::string& input) {
  // getSlot gives a non-live pointer when the object has no input of that name, so a missing input
  // reads the same as an unset one.
  Tessel::StrongPtr<Qorn::VSlot> slot = object->getSlot(input);
  if (!slot.isLive()) return std::nullopt;
  Tessel::StrongPtr<Qorn::VValueBase> value = slot->getValueBase(context);
  // The cast filters by type: an input holding a number or any other non-string value yields
  // nullopt, not its text form.
  const auto* text = dynamic_cast<const Qorn::VValue<std::string>*>(value.get());
  if (!text || text->getValue().empty()) return std::nullopt;
  return text->getValue();
}

// Omits the key entirely for empty text, so a reply reader can treat a missing "help" or
// "display_name" as "none".
void PutNonEmpty(VMCPJsonValue& entry, const std::string& key, const std::string& text) {
  if (!text.empty()) entry[key] = text;
}

// The descriptive settings (range, display name) belong to the input itself,
// so they come from the slot's own parameter even while a source feeds it;
// the value, type and scope are those of the parameter the slot reads.
VMCPJsonValue InputRow(const Context& context, const Tessel::StrongPtr<Qorn::VSlot>& slot,
                       const Tessel::StrongPtr<Qorn::VParameter>& parameter) {
  const Qorn::ValueMap& properties = slot->ownParameter()->properties();
  VMCPJsonValue row = VMCPJsonValue::MakeObject();
  row["name"] = slot->name();
  row["type"] = Tessel::Typename(parameter->type());
  row["value"] = parameter->getValueAsText(context, "", false);
  if (parameter->isAction()) row["action"] = true;
  if (parameter->isContextScoped()) row["context_scoped"] = true;
  // "connected" is true exactly when FeedingObject finds a live source, so an input whose feeding
  // object was deleted reports false with no "connected_from".
  Tessel::StrongPtr<Qorn::VObject> source = FeedingObject(slot);
  if (source) row["connected_from"] = HandleFor(source);
  row["connected"] = static_cast<bool>(source);
  // The range keys appear only when the own parameter's properties hold numbers under "min" or
  // "max"; an input with only a "max" of 10 gets "max": 10 and no "min".
  if (std::optional<double> min = properties.getNumber("min")) row["min"] = *min;
  if (std::optional<double> max = properties.getNumber("max")) row["max"] = *max;
  PutNonEmpty(row, "help", slot->help());
  PutNonEmpty(row, "display_name", properties.getText("DisplayName").value_or(""));
  return row;
}

// Visitor handed to iterate_outputs: apply runs once per output and returning true keeps the
// iteration going. It keeps references to the context and the name set, so it must not outlive the
// DescribeObject locals it is built from.
class OutCollector : public Qorn::VOutputIterator {
 public:
  OutCollector(const Context& context, const std::set<std::string>& input_names)
      : context_(context), input_names_(input_names) {}

  bool apply(const std::string& name, const Tessel::StrongPtr<Qorn::VParameter>& parameter) override {
    VMCPJsonValue row = VMCPJsonValue::MakeObject();
    row["name"] = name;
    // The output's parameter may be empty; the row then still appears, typed with void's name and
    // an empty value.
    row["type"] = Tessel::Typename(parameter ? parameter->type() : typeid(void));
    row["value"] = parameter.isLive() ? parameter->getValueAsText(context_, "", false) : "";
    // Only inputs that passed DescribeObject's listing filter are in the set, so an output named
    // like a hidden input is not marked passthrough.
    if (input_names_.count(name)) row["passthrough"] = true;
    if (parameter) {
      PutNonEmpty(row, "help", parameter->help());
      PutNonEmpty(row, "display_name", parameter->properties().getText("DisplayName").value_or(""));
    }
    rows_.push_back(row);
    return true;
  }

  const VMCPJsonValue& rows() const { return rows_; }

 private:
  const Context& context_;
  const std::set<std::string>& input_names_;
  VMCPJsonValue rows_ = VMCPJsonValue::MakeArray();
};

}  // namespace

// Turns a dead owner into a plain empty pointer so every caller can test the result with operator
// bool alone.
Tessel::StrongPtr<Qorn::VObject> FeedingObject(const Tessel::StrongPtr<Qorn::VSlot>& slot) {
  if (!slot.isLive()) return Tessel::StrongPtr<Qorn::VObject>();
  Tessel::StrongPtr<Qorn::VObject> source = slot->getExternalOwner();
  return source.isLive() ? source : Tessel::StrongPtr<Qorn::VObject>();
}

CreatorTexts CreatorTextsOf(const Tessel::StrongPtr<Qorn::VObject>& object) {
  // The creator is held weakly; once it is gone lock() fails and all three texts stay empty.
  Tessel::StrongPtr<Qorn::VCreatorBase> creator = object->creator().lock();
  if (!creator.isLive()) return CreatorTexts();
  const std::string& description = creator->description();
  return CreatorTexts{creator->identifier(), creator->category(),
                      description.empty() ? creator->summary() : description};
}

std::string DisplayName(const Context& context, const Tessel::StrongPtr<Qorn::VObject>& object) {
  if (!object) return std::string();
  // "iDisplayName" wins over "DisplayName"; an empty or non-text "iDisplayName" falls through to
  // the next input, then to BaseName().
  if (std::optional<std::string> text = TextInput(context, object, "iDisplayName")) return *text;
  if (std::optional<std::string> text = TextInput(context, object, "DisplayName")) return *text;
  return object->BaseName();
}

namespace {

VMCPJsonValue DescribeObject(const ToolArguments& args, const Context& context) {
  const std::string handle = args.text("object");
  Tessel::StrongPtr<Qorn::VObject> object = FindObject(handle);
  if (!object) return UnknownObjectReply(handle);

  VMCPJsonValue inputs = VMCPJsonValue::MakeArray();
  std::set<std::string> input_names;
  object->iterate_inputs([&](const Tessel::StrongPtr<Qorn::VSlot>& slot) {
    Tessel::StrongPtr<Qorn::VParameter> parameter = slot->getParameter();
    // Inputs with no live parameter, or whose own parameter has a negative listing level, are
    // skipped entirely: not in input_names, not in the rows, not counted.
    if (!parameter.isLive() || slot->ownParameter()->listingLevel() < 0) return true;
    input_names.insert(slot->name());
    inputs.push_back(InputRow(context, slot, parameter));
    return true;
  });
  // Built only after the input walk, because apply reads input_names and needs it complete.
  OutCollector outputs(context, input_names);
  object->iterate_outputs(outputs, typeid(void));

  const CreatorTexts creator = CreatorTextsOf(object);
  VMCPJsonValue reply = SuccessReply();
  reply["object"] = HandleFor(object);
  PutNonEmpty(reply, "type", creator.type);
  PutNonEmpty(reply, "category", creator.category);
  PutNonEmpty(reply, "does", creator.does);
  const std::string display_name = DisplayName(context, object);
  // Reported only when it differs from BaseName, e.g. a DisplayName input "Left view" on an object
  // whose base name is "View1".
  if (display_name != object->BaseName()) PutNonEmpty(reply, "display_name", display_name);
  // "count" is the number of listed inputs only; outputs are not counted.
  reply["count"] = static_cast<int>(inputs.asArray().size());
  reply["parameters"] = std::move(inputs);
  // The "outputs" key is left out when the object has none.
  if (!outputs.rows().asArray().empty()) reply["outputs"] = outputs.rows();
  return reply;
}

constexpr ToolParameter kDescribeObjectParameters[] = {
    {"object", ParameterType::kString, true,
     "Name of an existing object."},
};

}  // namespace

// kResolved makes RunTool resolve the 'context' argument before DescribeObject runs, so
// context-scoped inputs are read from that viewer's copy.
const BuiltinTool kDescribeObjectTool = {
    .name = "describe_object",
    .description =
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
    .parameters = kDescribeObjectParameters,
    .context = ContextArgument::kResolved,
    .run = DescribeObject,
    .title = "Describe object",
    .annotations = {.read_only = true, .idempotent = true},
};

}  // namespace Qorn::mcp
