#include "tesk/core/typename.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace Tessel {

std::string Typename(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
  // The standard library spells its string type out in full; people know it
  // by its short name.
  static const std::string kLongString =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  for (size_t at = name.find(kLongString); at != std::string::npos; at = name.find(kLongString, at))
    name.replace(at, kLongString.size(), "std::string");
  return name;
}

}  // namespace Tessel
