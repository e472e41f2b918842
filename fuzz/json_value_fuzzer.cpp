#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "mcp/json/json_value.h"

// Reads the bytes as JSON text. A failed read must give Null and a message;
// an accepted text must write out as text that reads back to the same value,
// so writing it again gives the very same bytes. A number too large for a
// double reads as an infinity, which has no JSON text and is written as null.

using Qorn::mcp::VMCPJsonValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error = "not cleared";
  const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  if (!error.empty()) {
    if (value.kind() != VMCPJsonValue::Null) __builtin_trap();
    return 0;
  }

  const std::string written = value.dump();
  std::string again_error;
  const VMCPJsonValue again = VMCPJsonValue::parse(written, &again_error);
  if (!again_error.empty()) __builtin_trap();
  const bool infinite = value.kind() == VMCPJsonValue::Number && !std::isfinite(value.asNumber(0));
  if (again.kind() != (infinite ? VMCPJsonValue::Null : value.kind())) __builtin_trap();
  if (again.dump() != written) __builtin_trap();

  std::string appended = "x";
  value.dumpTo(appended);
  if (appended != "x" + written) __builtin_trap();
  return 0;
}
