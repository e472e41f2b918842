/*
 * Implements the send_interaction tool: it checks the arguments, builds one VInteractionEvent and
 * writes it into the process's single interaction parameter through the caller's context.
 * SendInteraction finds that parameter and copies the event the context currently holds. It then
 * overwrites the members whose arguments were given and rebuilds the held-state mask from
 * 'buttons' and 'modifiers'. Every check runs before setValue, so a failing call writes nothing.
 * The reply echoes the resulting event, whether it was published and whether a grabber was live,
 * plus a note assembled from fixed texts.
 */
#include "mcp/viewers/send_interaction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "mcp/host/render.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

using Qorn::VInteractionEvent;

// Pairs a reply name with its VInteractionEvent state bit. One table serves both the parsing and
// the listing of held states.
struct StateName {
  const char* name;
  uint32_t bit;
};
// In the order the reply lists held states.
constexpr StateName kStateNames[] = {
    {"left", VInteractionEvent::kLeft},   {"middle", VInteractionEvent::kMiddle},
    {"right", VInteractionEvent::kRight}, {"shift", VInteractionEvent::kShift},
    {"ctrl", VInteractionEvent::kCtrl},   {"alt", VInteractionEvent::kAlt},
    {"mod4", VInteractionEvent::kMod4},
};

// The event name is compared after lowering, so "Press" and "PRESS" are accepted.
constexpr const char* kEventKinds[] = {"move", "press", "release", "wheel", "key"};

constexpr const char* kNoteStart =
    "This writes the same interaction parameter a viewer's mouse writes, as another VInput representation of "
    "it - no object was created and nothing was rewired, so the mouse keeps working alongside this. ";
constexpr const char* kMoveNote =
    "A 'move' is published only when the event actually differs from the one already in this context, so an "
    "unchanged repeat reports \"published\": false and is not an error. ";
constexpr const char* kUnconditionalNote =
    "This event was published unconditionally, so a repeat of an identical click or key counts again. ";
constexpr const char* kNoGrabberNote =
    "No InteractionGrabber was present in this context, so exclusive-access arbitration cannot work for this "
    "event - pass the 'context' of a viewer that has actually been interacted with. ";
constexpr const char* kNoteEnd =
    "One call is one event: a drag is a sequence of calls, and the scene updates on its next render like any "
    "other parameter change.";

// The lambda takes an unsigned char because std::tolower is undefined for negative char values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Adds the bits of the names in value to mask. A null value names nothing;
// on failure error says why and mask may hold part of the names.
bool ParseStateNames(const VMCPJsonValue& value, uint32_t& mask, std::string& error) {
  if (value.kind() == VMCPJsonValue::Null) return true;
  if (value.kind() != VMCPJsonValue::Array) {
    error = "must be an array of names";
    return false;
  }
  for (const VMCPJsonValue& element : value.asArray()) {
    if (element.kind() != VMCPJsonValue::String) {
      error = "must contain strings only";
      return false;
    }
    const std::string name = element.asString("");
    // Matching ignores case, and both argument lists share one table. So 'buttons' also accepts
    // "shift" and 'modifiers' accepts "left", and a repeated name just sets the same bit again.
    const std::string folded = Lower(name);
    const auto known = std::find_if(std::begin(kStateNames), std::end(kStateNames),
                                    [&](const StateName& entry) { return folded == entry.name; });
    if (known == std::end(kStateNames)) {
      // The error quotes the name as given, not its folded form.
      error = "unknown name '" + name + "' (left, middle, right, shift, ctrl, alt, mod4)";
      return false;
    }
    mask |= known->bit;
  }
  return true;
}

// The integer part of a pixel coordinate, held to the range of the event's
// 32-bit members so that no number can overflow them.
int32_t PixelCoordinate(double value) {
  // The value is truncated toward zero, then clamped: -2.7 gives -2 and 3e10 gives 2147483647.
  const double held = std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                 static_cast<double>(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(held);
}

// A gesture id from a JSON number: ids are unsigned, so a negative number
// reads as 0 and one beyond the 64-bit range as the largest id.
uint64_t GestureId(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // The test is written as !(value > 0) so that NaN, as well as 0 and negatives, gives 0.
  if (!(value > 0)) return 0;
  if (value >= 2 * kTwoTo63) return std::numeric_limits<uint64_t>::max();
  // Values from 2^63 upward are converted in two parts so that the cast only sees a value below
  // 2^63. For example, 1.5e19 becomes the cast of (1.5e19 - 2^63) plus 2^63.
  if (value >= kTwoTo63) return static_cast<uint64_t>(value - kTwoTo63) + (uint64_t{1} << 63);
  return static_cast<uint64_t>(value);
}

// The event the interaction parameter holds as seen through context, or a
// fresh one when it holds none.
VInteractionEvent CurrentEvent(const Qorn::VParameter& parameter, const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  Tessel::StrongPtr<Qorn::VValueBase> value;
  // A context-scoped parameter is read through the given context first. When that yields nothing,
  // the value read with an empty context is used instead.
  if (parameter.isContextScoped()) value = parameter.getLocalValue(context, "", true);
  if (!value) value = parameter.getLocalValue({});
  VInteractionEvent event(1, {});
  // A null value, or a value of another type, leaves the fresh event in place.
  if (auto* typed = dynamic_cast<const Qorn::VTypedValueBase<VInteractionEvent>*>(value.get())) {
    event = typed->getValue();
  }
  return event;
}

bool IsNumber(const ToolArguments& args, const char* key) { return args[key].kind() == VMCPJsonValue::Number; }

VMCPJsonValue SendInteraction(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  const std::string event_name = args.text("event");
  if (event_name.empty()) return ErrorReply("'event' is required: move, press, release, wheel or key");
  // The original spelling is kept for error texts and the reply; only the comparisons use the
  // lowered kind.
  const std::string kind = Lower(event_name);
  if (std::find(std::begin(kEventKinds), std::end(kEventKinds), kind) == std::end(kEventKinds)) {
    return ErrorReply("unknown event '" + event_name + "' (move, press, release, wheel, key)");
  }

  // Null when no object outputs a VInteractionEvent, or when more than one does, as the error
  // below says.
  const Tessel::StrongPtr<Qorn::VParameter> found =
      Qorn::VObject::findUniqueOutputObject(typeid(VInteractionEvent));
  if (!found) {
    return ErrorReply(
        "no unique interaction parameter in this process - either nothing provides a VInteractionEvent, or more "
        "than one object does, in which case every interaction consumer is equally unable to attach");
  }
  const auto parameter = Tessel::DynamicCast<Qorn::VValueParameter<VInteractionEvent>>(found);
  if (!parameter) return ErrorReply("the interaction parameter is not a value parameter, so it cannot be written");

  const VInteractionEvent current = CurrentEvent(*parameter, context);
  // current stays unchanged for the move comparison and the press id below. event starts as a copy
  // of it, so members no argument sets, grabber among them, carry over.
  VInteractionEvent event = current;

  if (args.has("x") || args.has("y")) {
    // A single coordinate is refused, so x and y are always set together; posx and posy below work
    // the same way.
    if (!IsNumber(args, "x") || !IsNumber(args, "y")) {
      return ErrorReply("'x' and 'y' must both be numbers, in pixels");
    }
    // PixelCoordinate truncates the JSON number, so 10.9 becomes 10 even though the parameter list
    // declares an int.
    event.x = PixelCoordinate(args.number("x", 0));
    event.y = PixelCoordinate(args.number("y", 0));
  }
  if (args.has("posx") || args.has("posy")) {
    if (!IsNumber(args, "posx") || !IsNumber(args, "posy")) {
      return ErrorReply("'posx' and 'posy' must both be numbers in [0,1]");
    }
    event.posx = args.number("posx", 0);
    event.posy = args.number("posy", 0);
  }

  // state starts at 0 rather than at current.state, so every call replaces the held set. A press
  // with buttons ["left"] followed by a release without 'buttons' leaves nothing held.
  uint32_t state = 0;
  std::string error;
  if (!ParseStateNames(args["buttons"], state, error)) return ErrorReply("'buttons' " + error);
  // Buttons and modifiers are ORed into one mask. A failure in 'buttons' returns before
  // 'modifiers' is read.
  if (!ParseStateNames(args["modifiers"], state, error)) return ErrorReply("'modifiers' " + error);
  event.state = state;

  if (args.has("wheel")) {
    if (!IsNumber(args, "wheel")) return ErrorReply("'wheel' must be a number");
    event.wheel = args.number("wheel", 0);
  }
  if (args.has("wheel_relative")) {
    if (!IsNumber(args, "wheel_relative")) return ErrorReply("'wheel_relative' must be a number");
    event.wheelRelative = args.number("wheel_relative", 0);
  }
  if (args.has("text")) {
    if (args["text"].kind() != VMCPJsonValue::String) return ErrorReply("'text' must be a string");
    event.text = args.text("text");
  }
  if (args.has("released_text")) {
    if (args["released_text"].kind() != VMCPJsonValue::String) return ErrorReply("'released_text' must be a string");
    event.releasedText = args.text("released_text");
  }
  if (args.has("interaction_id")) {
    if (!IsNumber(args, "interaction_id")) return ErrorReply("'interaction_id' must be a number");
    event.interactionId = GestureId(args.number("interaction_id", 0));
  } else if (kind == "press") {
    event.interactionId = current.interactionId + 1;
  }

  const bool is_move = kind == "move";
  // Only a move is compared with the current event. Because the state is rebuilt, a move to the
  // same position still differs when the held buttons changed. Every other kind reports setValue's
  // result.
  const bool published = (is_move && event == current) ? false : parameter->setValue(event, context);
  // No argument sets grabber, so this shows whether the event read from the context carried a live
  // grabber.
  const bool grabbed = event.grabber.isLive();

  VMCPJsonValue reply = SuccessReply();
  reply["event"] = event_name;
  reply["published"] = published;
  reply["x"] = event.x;
  reply["y"] = event.y;
  reply["posx"] = event.posx;
  reply["posy"] = event.posy;
  VMCPJsonValue held = VMCPJsonValue::MakeArray();
  // Held states are listed in kStateNames order, not in the order they were given.
  for (const StateName& entry : kStateNames) {
    if (event.state & entry.bit) held.push_back(entry.name);
  }
  reply["state"] = std::move(held);
  reply["interaction_id"] = static_cast<double>(event.interactionId);
  // A null context is reported as "(global)".
  reply["context"] = context ? context->name() : std::string("(global)");
  reply["grabbed"] = grabbed;
  std::string note = kNoteStart;
  // The note is kNoteStart, then the note for the kind, then the grabber warning only when nothing
  // was grabbed, then kNoteEnd.
  note += is_move ? kMoveNote : kUnconditionalNote;
  if (!grabbed) note += kNoGrabberNote;
  note += kNoteEnd;
  reply["note"] = note;
  return reply;
}

// These entries are what the tool advertises. SendInteraction does its own type checks and accepts
// any JSON number for the kInt entries.
constexpr ToolParameter kSendInteractionParameters[] = {
    {"event", ParameterType::kString, true,
     "Which event to simulate: \"move\", \"press\", \"release\", \"wheel\" or \"key\". This "
     "also decides how it is published - a move only when it differs from what the context "
     "already holds, everything else unconditionally, so a second identical click still "
     "counts as a second click."},
    {"x", ParameterType::kInt, false,
     "Horizontal pixel position. The origin is the LOWER-LEFT corner of the viewport, so y "
     "counts upward - a viewer converts its own top-left window coordinate before publishing."},
    {"y", ParameterType::kInt, false,
     "Vertical pixel position, counted upward from the bottom."},
    {"posx", ParameterType::kNumber, false,
     "Horizontal position scaled to [0,1] across the viewport."},
    {"posy", ParameterType::kNumber, false,
     "Vertical position scaled to [0,1]. Note this one is NOT flipped: it runs top-down while "
     "'y' runs bottom-up, matching what the GUI viewers publish."},
    {"buttons", ParameterType::kStringArray, false,
     "Buttons held DURING this event: \"left\", \"middle\", \"right\". The set replaces "
     "whatever was held before rather than adding to it, so a release is expressed by "
     "omitting the button. An unrecognised name is an error, never ignored."},
    {"modifiers", ParameterType::kStringArray, false,
     "Modifiers held: \"shift\", \"ctrl\", \"alt\", \"mod4\"."},
    {"wheel", ParameterType::kNumber, false,
     "Absolute wheel position."},
    {"wheel_relative", ParameterType::kNumber, false,
     "Wheel movement since the previous event."},
    {"text", ParameterType::kString, false,
     "Text produced by keys being PRESSED, for a \"key\" event."},
    {"released_text", ParameterType::kString, false,
     "Text produced by keys being RELEASED. Objects implementing a toggle compare this "
     "against 'text' to see that a key went down and came back up."},
    {"interaction_id", ParameterType::kInt, false,
     "Gesture identifier. Only events sharing one are read as incremental, so a drag keeps "
     "one id across its moves. Omit it and a \"press\" starts a new gesture while every other "
     "event continues the current one."},
};

}  // namespace

const BuiltinTool kSendInteractionTool = {
    .name = "send_interaction",
    .description =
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
    .parameters = kSendInteractionParameters,
    .context = ContextArgument::kResolved,
    .run = SendInteraction,
    .title = "Send interaction",
    .annotations = {},
};

}  // namespace Qorn::mcp
