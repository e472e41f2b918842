/*
 * Holds a choice among named entries and keeps the selected index inside their range. It reads the
 * choice from text by name, by number, or by adopting the name when there are no entries yet.
 * HelpNamingEntries appends the list of entries to a help text, replacing any list already there.
 */
#include "tesk/values/enum_value.h"

#include <cmath>

namespace Qorn {

VEnum::VEnum(std::vector<std::string> entries, int selected) : entries_(std::move(entries)) {
  select(selected);
}

const std::string& VEnum::selectedName() const {
  static const std::string kNone;
  // With no entries there is nothing to index, so a static empty string is returned; the reference
  // stays valid after the call.
  return entries_.empty() ? kNone : entries_[selected_];
}

void VEnum::select(int index) {
  // Any index with no entries becomes 0; a negative index becomes 0 and one past the end becomes
  // the last.
  if (entries_.empty() || index < 0) index = 0;
  if (!entries_.empty() && index >= static_cast<int>(entries_.size()))
    index = static_cast<int>(entries_.size()) - 1;
  selected_ = index;
}

int VEnum::indexOf(const std::string& name) const {
  const std::string wanted = value_text::ToLower(name);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (value_text::ToLower(entries_[i]) == wanted) return static_cast<int>(i);
  return -1;
}

namespace {
constexpr const char* kEntriesOpen = " (one of: ";
}  // namespace

std::string HelpNamingEntries(const std::string& help, const std::vector<std::string>& entries) {
  // When no list is present, find gives npos and the whole help is kept.
  std::string named = help.substr(0, help.find(kEntriesOpen));
  if (entries.empty()) return named;
  // An empty help starts straight at "(one of: ", because + 1 skips the leading space.
  named += named.empty() ? std::string(kEntriesOpen + 1) : std::string(kEntriesOpen);
  for (size_t i = 0; i < entries.size(); ++i) named += (i > 0 ? ", " : "") + entries[i];
  return named + ")";
}

bool ValueText<VEnum>::fromText(const std::string& text, const ValueMap&, VEnum& value) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  const std::string name = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
  if (value.entries().empty()) {
    if (name.empty()) return false;
    // An enumeration without entries takes the name as its only entry.
    value = VEnum({name});
    return true;
  }
  if (int index = value.indexOf(name); index >= 0) {
    value.select(index);
    return true;
  }
  double number;
  // A number selects an entry after rounding and snapping into range. With three entries, 1.6
  // selects 2, -3 selects 0 and 9 selects 2.
  if (!value_text::ParseNumber(text, number)) return false;
  const double last = static_cast<double>(value.entries().size() - 1);
  value.select(static_cast<int>(std::fmin(std::fmax(std::round(number), 0.0), last)));
  return true;
}

}  // namespace Qorn
