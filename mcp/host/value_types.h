#pragma once

#include <string>
#include <vector>

namespace Qorn::mcp {

// The host type names of the value types the library creates: scene-object
// sets, numbers, texts and actions. While the library is loaded the host can
// make a value of each by name (VValueCreator), and an input of a scene-object
// set (TypedSlotCreator); both are registered at load and removed at unload.
std::vector<std::string> LibraryValueTypeNames();

}  // namespace Qorn::mcp
