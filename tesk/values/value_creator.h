#pragma once

#include <functional>
#include <string>

#include "tesk/core/reference.h"
#include "tesk/values/parameter.h"
#include "tesk/values/value.h"

namespace Qorn {

// Factories of values by type name, so that script text and plug-ins can make
// a value of a type they know only by name. A plug-in registers the value
// types it creates when it loads and removes them when it unloads.
// Thread-safe.
class VValueCreator {
 public:
  using Factory = std::function<Tessel::StrongPtr<VValueBase>()>;

  // Registers factory under typeName, replacing an earlier registration.
  static void registerCreator(const std::string& typeName, Factory factory);
  // Returns false when nothing was registered under typeName.
  static bool unregisterCreator(const std::string& typeName);
  static bool hasCreator(const std::string& typeName);
  // A new value of that type, or an empty pointer when none is registered.
  static Tessel::StrongPtr<VValueBase> create(const std::string& typeName);
};

// Factories of input parameters by value type name: given the input's name,
// a new parameter of that type (a VValueParameter<T> with T's default value).
// Thread-safe.
class TypedSlotCreator {
 public:
  using Factory = std::function<Tessel::StrongPtr<VParameter>(const std::string& inputName)>;

  static void registerTypedSlotCreator(const std::string& typeName, Factory factory);
  static bool unregisterTypedSlotCreator(const std::string& typeName);
  static bool hasTypedSlotCreator(const std::string& typeName);
  // A new parameter named inputName, or an empty pointer.
  static Tessel::StrongPtr<VParameter> create(const std::string& typeName,
                                              const std::string& inputName);
};

}  // namespace Qorn
