#pragma once

#include <string>
#include <typeinfo>

namespace Tessel {

// A readable name of a value type, as the host shows it to people.
std::string Typename(const std::type_info& type);

}  // namespace Tessel
