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

// Reads an entry name in any case; or a number, which selects the nearest
// entry index (rounded, snapped into range). Other text is refused.
template <>
struct ValueText<VEnum> {
  static constexpr bool kHasText = true;
  static std::string toText(const VEnum& value) { return value.selectedName(); }
  static bool fromText(const std::string& text, const ValueMap& properties, VEnum& value);
};

}  // namespace Qorn
