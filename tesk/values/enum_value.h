#pragma once

#include <string>
#include <vector>

#include "tesk/values/value_text.h"

namespace Qorn {

// A choice among named entries. Its text is the chosen entry's name.
class VEnum {
 public:
  VEnum() = default;
  VEnum(std::vector<std::string> entries, int selected = 0);

  const std::vector<std::string>& entries() const { return entries_; }
  int selected() const { return selected_; }
  const std::string& selectedName() const;  // empty when there are no entries
  // Selects an entry by index, snapped into the valid range.
  void select(int index);
  // The index of the entry of that name (any case), or -1.
  int indexOf(const std::string& name) const;

  friend bool operator==(const VEnum&, const VEnum&) = default;

 private:
  std::vector<std::string> entries_;
  int selected_ = 0;
};

// help followed by the entries an agent or user may choose from, as every
// enumeration's help names them: "Axis of the cut (one of: X, Y, Z)". A help
// that names them already has its list replaced, so choices that change with
// the data can be named again.
std::string HelpNamingEntries(const std::string& help, const std::vector<std::string>& entries);

// Reads an entry name in any case; or a number, which selects the nearest
// entry index (rounded, snapped into range). Other text is refused, except
// by an enumeration that has no entries yet (one whose choices come from
// data that has not arrived): it takes any name, kept as its one entry, so a
// choice can be made, or a saved one restored, before the data is there.
template <>
struct ValueText<VEnum> {
  static constexpr bool kHasText = true;
  static std::string toText(const VEnum& value) { return value.selectedName(); }
  static bool fromText(const std::string& text, const ValueMap& properties, VEnum& value);
};

}  // namespace Qorn
