#pragma once

#include <map>
#include <optional>
#include <string>

#include "tesk/values/value.h"

namespace Qorn {

// Named property values of a parameter: "min", "max" (numbers),
// "DisplayName" (text), and any others a module wants to keep. Set while the
// owning object is built; read-only once it is in the scene.
class ValueMap {
 public:
  // The value stored under key, or an empty pointer.
  Tessel::StrongPtr<VValueBase> getValue(const std::string& key) const;
  void setValue(const std::string& key, Tessel::StrongPtr<VValueBase> value);

  // The number under key when one is stored there (a double or an int value).
  std::optional<double> getNumber(const std::string& key) const;
  // The text under key when a text value is stored there.
  std::optional<std::string> getText(const std::string& key) const;

  bool empty() const { return values_.empty(); }

 private:
  std::map<std::string, Tessel::StrongPtr<VValueBase>> values_;
};

}  // namespace Qorn
