/*
 * Stores named property values in a sorted map. Typed reads check the stored value's type with
 * dynamic_cast and give nothing when the key is missing or the type differs.
 */
#include "tesk/values/value_map.h"

namespace Qorn {

Tessel::StrongPtr<VValueBase> ValueMap::getValue(const std::string& key) const {
  auto found = values_.find(key);
  return found == values_.end() ? Tessel::StrongPtr<VValueBase>() : found->second;
}

void ValueMap::setValue(const std::string& key, Tessel::StrongPtr<VValueBase> value) {
  values_[key] = std::move(value);
}

std::optional<double> ValueMap::getNumber(const std::string& key) const {
  auto value = getValue(key);
  if (!value) return std::nullopt;
  if (auto* number = dynamic_cast<const VTypedValueBase<double>*>(value.get()))
    return number->getValue();
  // An int value converts to double, so a "min" of 3 stored as an int reads as 3.0 for clamping.
  if (auto* integer = dynamic_cast<const VTypedValueBase<int>*>(value.get()))
    return integer->getValue();
  return std::nullopt;
}

std::optional<std::string> ValueMap::getText(const std::string& key) const {
  auto value = getValue(key);
  if (auto* text = dynamic_cast<const VTypedValueBase<std::string>*>(value.get()))
    return text->getValue();
  return std::nullopt;
}

}  // namespace Qorn
