/*
 * Implements list_creators. A CreatorCollector is passed to the host's traversal of input creators
 * between a quality floor and INT_MAX; it filters each creator by name or category and either
 * counts it per category or records a JSON entry. With an empty filter, ListCreators builds the
 * category overview from those counts. With a filter it lists the matches and, when nothing modern
 * matches, repeats the traversal from INT_MIN and marks the reply as widened.
 */
#include "mcp/tools/creators.h"

#include <cctype>
#include <climits>
#include <map>
#include <string>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

std::string Lowered(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F, such as UTF-8
  // bytes, which the "C" locale leaves unchanged.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// needle is already lower case.
bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  // An empty needle matches everything; an empty haystack with a non-empty needle can never match,
  // so lowering it is skipped.
  if (needle.empty()) return true;
  if (haystack.empty()) return false;
  return Lowered(haystack).find(needle) != std::string::npos;
}

class CreatorCollector : public Qorn::VManagedObjectIterator {
 public:
  CreatorCollector(std::string filter, bool exclude_teaching, bool count_only)
      : filter(std::move(filter)), excludeTeaching(exclude_teaching), countOnly(count_only) {}

  // Every path returns true, so a skipped object and a collected one look the same to traverse;
  // the quality comes from the traversal, not from the creator.
  bool apply(int quality, const Tessel::StrongPtr<Qorn::VManagedObject>& object,
             const std::string&) override {
    if (!object.isLive()) return true;
    Tessel::StrongPtr<Qorn::VCreatorBase> creator = Tessel::DynamicCast<Qorn::VCreatorBase>(object);
    if (!creator) return true;
    const std::string& name = creator->name();
    const std::string& category = creator->category();
    // Teaching categories are dropped before the filter is checked, so a filter such as "tutorial"
    // finds nothing unless exclude_teaching is false.
    if (excludeTeaching && IsTeachingCategory(category)) return true;
    if (!filter.empty() && !ContainsNoCase(name, filter) && !ContainsNoCase(category, filter))
      return true;
    // Counted even in list mode, but only the overview reads categoryCounts; creators with no
    // category are not counted.
    if (!category.empty()) ++categoryCounts[category];
    if (countOnly) return true;

    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["name"] = name;
    if (!category.empty()) entry["category"] = category;
    entry["quality"] = QualityLabel(quality);
    // Falls back to the summary when a creator has no description.
    const std::string& description =
        creator->description().empty() ? creator->summary() : creator->description();
    if (!description.empty()) entry["description"] = description;
    entries.push_back(entry);
    return true;
  }

  std::string filter;
  bool excludeTeaching;
  bool countOnly;
  VMCPJsonValue entries = VMCPJsonValue::MakeArray();
  std::map<std::string, int> categoryCounts;
};

VMCPJsonValue Overview(bool include_experimental) {
  // An empty filter matches all; the floor is INT_MIN, so experimental kinds are counted, while
  // teaching categories stay out unless include_experimental is set.
  CreatorCollector collector("", !include_experimental, true);
  Qorn::VManagedObject::traverse(typeid(Qorn::VInputCreatorBase), collector, INT_MIN, INT_MAX);

  VMCPJsonValue categories = VMCPJsonValue::MakeArray();
  // std::map keys give the rows in ascending category order.
  for (const auto& [category, count] : collector.categoryCounts) {
    VMCPJsonValue row = VMCPJsonValue::MakeObject();
    row["category"] = category;
    row["count"] = count;
    categories.push_back(row);
  }
  VMCPJsonValue reply = SuccessReply();
  reply["categories"] = categories;
  reply["note"] =
      "Overview of the creator categories that exist (counts include experimental kinds). Pass a "
      "'filter' with a category or keyword to list that category's/keyword's creators.";
  return reply;
}

}  // namespace

int QualityFloor(bool include_experimental) { return include_experimental ? INT_MIN : 0; }

std::string QualityLabel(int quality) {
  // Thresholds are checked from the top down, so each label covers a half-open band: 2500 gives
  // "mature", -1000 gives "experimental", -1001 gives "temporary".
  if (quality >= 5000) return "simple";
  if (quality >= 3000) return "recommended";
  if (quality >= 2000) return "mature";
  if (quality >= 1000) return "demo";
  if (quality >= 0) return "beta";
  if (quality >= -1000) return "experimental";
  if (quality >= -2000) return "temporary";
  return "outdated";
}

bool IsTeachingCategory(const std::string& category) {
  const std::string lowered = Lowered(category);
  return lowered == "examples" || lowered == "tutorial" || lowered == "development";
}

VMCPJsonValue ListCreators(const std::string& filter, bool include_experimental) {
  const std::string lowered = Lowered(filter);
  // The filter is lowered once, since ContainsNoCase expects a lower-case needle; the replies
  // still quote the filter as the caller wrote it.
  if (lowered.empty()) return Overview(include_experimental);

  CreatorCollector collector(lowered, !include_experimental, false);
  Qorn::VManagedObject::traverse(typeid(Qorn::VInputCreatorBase), collector,
                                 QualityFloor(include_experimental), INT_MAX);
  bool widened = false;
  if (collector.entries.asArray().empty() && !include_experimental) {
    // Nothing modern matched: an older kind is better than nothing, but
    // teaching kinds stay out since the agent did not ask for them.
    collector = CreatorCollector(lowered, true, false);
    Qorn::VManagedObject::traverse(typeid(Qorn::VInputCreatorBase), collector, INT_MIN, INT_MAX);
    // widened is true only when the second pass found something; otherwise the count-0 note below
    // applies.
    widened = !collector.entries.asArray().empty();
  }

  const size_t count = collector.entries.asArray().size();
  VMCPJsonValue reply = SuccessReply();
  reply["creators"] = collector.entries;
  reply["count"] = static_cast<int>(count);
  // The notes exclude each other and are checked in order: no matches, then widened, then the
  // plain modern-only hint.
  if (count == 0) {
    reply["note"] = "Nothing matched '" + filter +
                    "'. Call list_creators with no filter to see the available categories, "
                    "then filter by one of them.";
  } else if (widened) {
    reply["note"] = "No modern type matched '" + filter +
                    "'; showing lower-maturity/experimental matches instead (see each 'quality').";
  } else if (!include_experimental) {
    reply["note"] = "Modern creators only; set include_experimental=true to see all.";
  }
  return reply;
}

namespace {

VMCPJsonValue RunListCreators(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  return ListCreators(args.text("filter"), args.flag("include_experimental", false));
}

constexpr ToolParameter kListCreatorsParameters[] = {
    {"filter", ParameterType::kString, false,
     "Case-insensitive substring matching a creator name or category (e.g. \"sphere\", "
     "\"grid\", \"creategrid\"). Omit it to get a category overview first; then pass one to "
     "list that category's creators."},
    {"include_experimental", ParameterType::kBool, false,
     "If true, also list experimental/outdated and developer-example types. Usually leave "
     "false: a filtered search that finds nothing modern already widens to experimental kinds "
     "automatically."},
};

}  // namespace

const BuiltinTool kListCreatorsTool = {
    .name = "list_creators",
    .description =
        "Discover object kinds you can create. With no filter it returns an overview of the "
        "categories that exist (with counts); with a filter it lists that category's/keyword's "
        "creators, each with its category, maturity 'quality' and a description. Use it whenever "
        "you do not already know the exact creator name for create_object.",
    .parameters = kListCreatorsParameters,
    .context = ContextArgument::kIgnored,
    .run = RunListCreators,
    .title = "List creators",
    .annotations = {.read_only = true, .idempotent = true},
};

}  // namespace Qorn::mcp
