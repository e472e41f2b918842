/*
 * Registers four value creators and one typed slot creator with the host, keyed by type names. A
 * namespace-scope static object does this at library load, and its destructor unregisters them at
 * unload. The destructor removes the names that LibraryValueTypeNames returns, so that list and
 * the constructor's registrations must name the same types.
 */
#include "mcp/host/value_types.h"

#include "tesk/core/typename.h"
#include "tesk/render/scene_objects.h"
#include "tesk/values/action.h"
#include "tesk/values/parameter.h"
#include "tesk/values/value.h"
#include "tesk/values/value_creator.h"

namespace Qorn::mcp {
namespace {

using ActionValue = Tessel::StrongPtr<Qorn::VAction>;

template <class T>
std::string NameOf() {
  return Tessel::Typename(typeid(T));
}

template <class T>
void RegisterValueCreator() {
  // Each creator makes a value holding a default-constructed T.
  Qorn::VValueCreator::registerCreator(NameOf<T>(), [] { return Qorn::MakeValue<T>(T()); });
}

// Registers at library load, removes at unload: the host must not keep
// factories whose code leaves with the library.
struct ValueTypeRegistration {
  ValueTypeRegistration() {
    RegisterValueCreator<Qorn::VSceneObjects>();
    RegisterValueCreator<double>();
    RegisterValueCreator<std::string>();
    // An action value holds a freshly made VAction rather than an empty pointer, so it cannot use
    // the generic helper.
    Qorn::VValueCreator::registerCreator(NameOf<ActionValue>(), [] {
      return Qorn::MakeValue<ActionValue>(Tessel::MakeStrong<Qorn::VAction>());
    });
    Qorn::TypedSlotCreator::registerTypedSlotCreator(
        NameOf<Qorn::VSceneObjects>(), [](const std::string& input) {
          return Tessel::StrongPtr<Qorn::VParameter>(
              Tessel::MakeStrong<Qorn::VValueParameter<Qorn::VSceneObjects>>(input, Qorn::VSceneObjects()));
        });
  }

  ~ValueTypeRegistration() {
    for (const std::string& name : LibraryValueTypeNames()) Qorn::VValueCreator::unregisterCreator(name);
    Qorn::TypedSlotCreator::unregisterTypedSlotCreator(NameOf<Qorn::VSceneObjects>());
  }
};

// Constructed during the library's static initialization and destroyed when it unloads.
const ValueTypeRegistration kRegistration;

}  // namespace

std::vector<std::string> LibraryValueTypeNames() {
  return {NameOf<Qorn::VSceneObjects>(), NameOf<double>(), NameOf<std::string>(), NameOf<ActionValue>()};
}

}  // namespace Qorn::mcp
