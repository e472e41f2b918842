#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tesk/io/nifti_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = Qorn::io::ParseNifti(std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever is accepted must be a grid the rest of the host can use.
  if (result.ok() && !Qorn::data::IsWellFormed(result.value)) __builtin_trap();
  return 0;
}
