/*
 * Converts VVector3 to and from number-list text. Reading fails unless the list parses and holds
 * exactly three numbers, and the target is assigned only after both checks pass.
 */
#include "tesk/values/vector3.h"

#include <vector>

#include "tesk/values/number_list.h"

namespace Qorn {

std::string ValueText<VVector3>::toText(const VVector3& value) {
  return value_text::FormatNumberList({value.x, value.y, value.z});
}

bool ValueText<VVector3>::fromText(const std::string& text, const ValueMap&, VVector3& value) {
  std::vector<double> numbers;
  if (!value_text::ParseNumberList(text, numbers) || numbers.size() != 3) return false;
  value = VVector3{numbers[0], numbers[1], numbers[2]};
  return true;
}

}  // namespace Qorn
