/*
 * Builds the replies of the list_objects and describe_scene tools by walking every managed object
 * of type VObject through the host's traverse with a collector whose apply runs once per object.
 * ObjCollector records each live object's handle, creator identifier and category, and one
 * connection record per fed input, with no cap. SceneCollector keeps only objects matching a
 * lowered filter and counts every match, but builds full entries for just the first
 * kMaxListedObjects: label, creator texts, feeding objects, network status and ranked parameter
 * rows. The run functions then move the collected arrays into a SuccessReply, so a collector is
 * read once, after its traversal.
 */
#include "mcp/tools/scene_listing.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "mcp/host/host.h"
#include "mcp/tools/handles.h"
#include "mcp/tools/object_description.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;

// Cap on full entries in describe_scene; matches past it only raise count_, and the reply then
// carries a note.
constexpr size_t kMaxListedObjects = 60;
// Cap on parameter rows per object: with 13 listable rows, 10 are shown and more_parameters is 3.
constexpr size_t kMaxParameterRows = 10;
// Name of the input whose parameter text is reported as network_status.
constexpr char kNetworkStatusInput[] = "zOvod::Net::status";

// Only A to Z change, whatever the process locale: UTF-8 bytes stay as they are.
std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Leaves the key absent rather than writing an empty string, so a reader can test for the key
// alone.
void PutNonEmpty(VMCPJsonValue& entry, const std::string& key, const std::string& text) {
  if (!text.empty()) entry[key] = text;
}

// Calls visit(slot, source) for every input of object that another live
// object feeds.
template <class Visit>
void ForEachFedInput(const Tessel::StrongPtr<Qorn::VObject>& object, Visit visit) {
  // The callback returns true on every path, so the host keeps iterating over every input, fed or
  // not.
  object->iterate_inputs([&](const Tessel::StrongPtr<Qorn::VSlot>& slot) {
    if (Tessel::StrongPtr<Qorn::VObject> source = FeedingObject(slot)) visit(slot, source);
    return true;
  });
}

// Visitor for list_objects; every path through apply returns true, so the traversal goes on
// whether an object is skipped or recorded.
class ObjCollector : public Qorn::VManagedObjectIterator {
 public:
  bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& managed,
             const std::string&) override {
    // Dead objects, and managed objects that are not a VObject, are skipped and appear nowhere in
    // the reply.
    if (!managed.isLive()) return true;
    Tessel::StrongPtr<Qorn::VObject> object = Tessel::DynamicCast<Qorn::VObject>(managed);
    if (!object) return true;
    const std::string handle = HandleFor(object);
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["name"] = handle;
    // creator() yields a weak reference; when it no longer locks, the entry keeps only its name.
    if (Tessel::StrongPtr<Qorn::VCreatorBase> creator = object->creator().lock()) {
      entry["type"] = creator->identifier();
      PutNonEmpty(entry, "category", creator->category());
    }
    // The object is recorded before its inputs are scanned, and its connections name it under into
    // whatever order its sources come in.
    objects_.push_back(entry);

    ForEachFedInput(object, [&](const Tessel::StrongPtr<Qorn::VSlot>& slot,
                                const Tessel::StrongPtr<Qorn::VObject>& source) {
      VMCPJsonValue connection = VMCPJsonValue::MakeObject();
      connection["from"] = HandleFor(source);
      connection["into"] = handle;
      connection["slot"] = slot->name();
      connections_.push_back(connection);
    });
    return true;
  }

  // Both arrays are moved out by ListObjects after the traversal; the collector is not read again.
  VMCPJsonValue objects_ = VMCPJsonValue::MakeArray();
  VMCPJsonValue connections_ = VMCPJsonValue::MakeArray();
};

// One listable input: level ranks the rows, higher first, and context_scoped marks a value that
// depends on the context it was read through.
struct ParameterRow {
  std::string name;
  std::string value;
  int level;
  bool context_scoped;
};

// Visitor for describe_scene; filter_ must already be lowercased, since Matches lowers only the
// object's texts. For example, filter 'cam' matches a handle 'MainCamera' once that is lowered to
// 'maincamera'.
class SceneCollector : public Qorn::VManagedObjectIterator {
 public:
  SceneCollector(std::string filter, bool include_parameters, const Context& context)
      : filter_(std::move(filter)), include_parameters_(include_parameters), context_(context) {}

  bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& managed,
             const std::string&) override {
    if (!managed.isLive()) return true;
    Tessel::StrongPtr<Qorn::VObject> object = Tessel::DynamicCast<Qorn::VObject>(managed);
    if (!object) return true;
    // An empty filter matches everything; an object that fails the filter is left out of count_ as
    // well.
    if (!filter_.empty() && !Matches(object)) return true;
    ++count_;
    // Past the cap an object is only counted, which keeps large scenes cheap.
    if (listed() >= kMaxListedObjects) return true;
    objects_.push_back(Entry(object));
    return true;
  }

  // Equals count_ until the cap is reached, then stays at kMaxListedObjects.
  size_t listed() const { return objects_.asArray().size(); }
  size_t count() const { return count_; }
  // Leaves objects_ moved-from; DescribeScene calls it once, last, after it has read listed().
  VMCPJsonValue takeObjects() { return std::move(objects_); }

 private:
  bool Matches(const Tessel::StrongPtr<Qorn::VObject>& object) const {
    const CreatorTexts creator = CreatorTextsOf(object);
    // A match in any one of handle, creator type or category is enough.
    return Lowered(HandleFor(object)).find(filter_) != std::string::npos ||
           Lowered(creator.type).find(filter_) != std::string::npos ||
           Lowered(creator.category).find(filter_) != std::string::npos;
  }

  VMCPJsonValue Entry(const Tessel::StrongPtr<Qorn::VObject>& object) const {
    const CreatorTexts creator = CreatorTextsOf(object);
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["name"] = HandleFor(object);
    // A label is written only when it is non-empty and differs from BaseName, so an object shown
    // under its own base name gets no label key.
    const std::string label = DisplayName(context_, object);
    if (label != object->BaseName()) PutNonEmpty(entry, "label", label);
    PutNonEmpty(entry, "type", creator.type);
    PutNonEmpty(entry, "category", creator.category);
    PutNonEmpty(entry, "does", creator.does);

    VMCPJsonValue inputs_from = VMCPJsonValue::MakeArray();
    ForEachFedInput(object, [&](const Tessel::StrongPtr<Qorn::VSlot>& slot,
                                const Tessel::StrongPtr<Qorn::VObject>& source) {
      VMCPJsonValue from = VMCPJsonValue::MakeObject();
      from["from"] = HandleFor(source);
      from["slot"] = slot->name();
      inputs_from.push_back(from);
    });
    // inputs_from is omitted, not written empty, for an object nothing feeds.
    if (!inputs_from.asArray().empty()) entry["inputs_from"] = std::move(inputs_from);

    // Looked up by name on every object; one without this slot gets no network_status key, and the
    // key is written whether or not include_parameters_ is set.
    Tessel::StrongPtr<Qorn::VSlot> status = object->getSlot(kNetworkStatusInput);
    if (status.isLive())
      entry["network_status"] = status->getParameter()->getValueAsText(context_, "", false);

    if (include_parameters_) PutParameters(entry, object);
    return entry;
  }

  // Keeps inputs that carry a live parameter, are not fed by another object and have a listing
  // level of zero or more, ranks them by level and writes at most kMaxParameterRows of them.
  void PutParameters(VMCPJsonValue& entry, const Tessel::StrongPtr<Qorn::VObject>& object) const {
    std::vector<ParameterRow> rows;
    object->iterate_inputs([&](const Tessel::StrongPtr<Qorn::VSlot>& slot) {
      Tessel::StrongPtr<Qorn::VParameter> parameter = slot->getParameter();
      // A fed input's value comes from its source, so it is reported under inputs_from instead.
      if (!parameter.isLive() || FeedingObject(slot)) return true;
      const int level = slot->ownParameter()->listingLevel();
      // A negative level keeps the input out of the listing and out of more_parameters alike.
      if (level < 0) return true;
      rows.push_back({slot->name(), parameter->getValueAsText(context_, "", false), level,
                      parameter->isContextScoped()});
      return true;
    });
    // With no qualifying rows the entry gets no parameters key at all.
    if (rows.empty()) return;
    // Rows of one level keep no particular order; only the level ranks them.
    std::sort(rows.begin(), rows.end(),
              [](const ParameterRow& a, const ParameterRow& b) { return a.level > b.level; });

    VMCPJsonValue parameters = VMCPJsonValue::MakeArray();
    for (size_t i = 0; i < rows.size() && i < kMaxParameterRows; ++i) {
      VMCPJsonValue row = VMCPJsonValue::MakeObject();
      row["name"] = rows[i].name;
      row["value"] = rows[i].value;
      if (rows[i].context_scoped) row["context_scoped"] = true;
      parameters.push_back(row);
    }
    entry["parameters"] = std::move(parameters);
    // Counts only the listable rows left out: 14 rows give 10 shown and more_parameters 4.
    if (rows.size() > kMaxParameterRows)
      entry["more_parameters"] = static_cast<int>(rows.size() - kMaxParameterRows);
  }

  const std::string filter_;
  const bool include_parameters_;
  // A reference to the caller's context, so the collector must not outlive the DescribeScene call
  // that made it.
  const Context& context_;
  VMCPJsonValue objects_ = VMCPJsonValue::MakeArray();
  size_t count_ = 0;
};

// Ignores its arguments and context; count is the number of object entries, not of connections.
VMCPJsonValue ListObjects(const ToolArguments&, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  ObjCollector collector;
  // The bounds are the widest an int allows.
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collector, INT_MIN, INT_MAX);
  VMCPJsonValue reply = SuccessReply();
  reply["count"] = static_cast<int>(collector.objects_.asArray().size());
  reply["objects"] = std::move(collector.objects_);
  reply["connections"] = std::move(collector.connections_);
  return reply;
}

VMCPJsonValue DescribeScene(const ToolArguments& args, const Context& context) {
  // The filter is lowered once here to match how Matches lowers each object's texts; parameters
  // default to true when absent or not a boolean.
  SceneCollector collector(Lowered(args.text("filter")), args.flag("parameters", true),
                           context);
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collector, INT_MIN, INT_MAX);

  VMCPJsonValue reply = SuccessReply();
  reply["count"] = static_cast<int>(collector.count());
  // count exceeds listed only when the cap cut the listing: 75 matches give a note about the first
  // 60 of 75.
  if (collector.count() > collector.listed()) {
    reply["note"] = "Showing the first " + std::to_string(collector.listed()) + " of " +
                    std::to_string(collector.count()) +
                    " objects; pass a 'filter' to focus on part of the scene.";
  }
  reply["objects"] = collector.takeObjects();
  return reply;
}

// These names are the only ones DescribeScene may read through ToolArguments; debug builds assert
// on any other.
constexpr ToolParameter kDescribeSceneParameters[] = {
    {"filter", ParameterType::kString, false,
     "Optional substring (object name, type or category) to focus on part of a large scene. "
     "Omit to map everything."},
    {"parameters", ParameterType::kBool, false,
     "Include each object's key current parameter values (default true). Set false for just "
     "the topology."},
};

}  // namespace

// Declares no parameters, so ListObjects may read none, and it gets no resolved context.
const BuiltinTool kListObjectsTool = {
    .name = "list_objects",
    .description =
        "List every object in the scene (name, type, category) and how they are connected - a "
        "quick topology overview. For what each object does and its parameter values, use "
        "describe_scene.",
    .parameters = {},
    .context = ContextArgument::kIgnored,
    .run = ListObjects,
    .title = "List objects",
    .annotations = {.read_only = true, .idempotent = true},
};

// Asks for a resolved context, which DescribeScene reads labels and parameter values through.
const BuiltinTool kDescribeSceneTool = {
    .name = "describe_scene",
    .description =
        "Map the whole current scene in one call: every existing object with its type, category, "
        "what it does, what feeds it (inputs_from) and its key parameter values. Each object also "
        "reports 'network_status' when present - its qtesk Network editor visible/icon/hidden "
        "state - unconditionally, regardless of the 'parameters' truncation, since it's how you "
        "get a birds-eye view of what the network currently shows. Use set_parameter with "
        "'zOvod::Net::status'/'x'/'y' on an individual object (see describe_object) to change "
        "what's shown or its layout.",
    .parameters = kDescribeSceneParameters,
    .context = ContextArgument::kResolved,
    .run = DescribeScene,
    .title = "Describe scene",
    .annotations = {.read_only = true, .idempotent = true},
};

}  // namespace Qorn::mcp
