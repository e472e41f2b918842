// Reads its input as a raw file's name (the first line) and the text beside
// it (the rest; no text when there is no line break), as the loader does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tesk/io/input_file.h"
#include "tesk/io/raw_volume_format.h"
#include "tesk/io/raw_volume_layout.h"

namespace {

// Layouts this small are also read, from zero bytes of their exact size.
constexpr std::uint64_t kMostReadBytes = std::uint64_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lineEnd = input.find('\n');
  const std::string_view fileName = input.substr(0, lineEnd);
  std::optional<std::string_view> text;
  if (lineEnd != std::string_view::npos) text = input.substr(lineEnd + 1);

  const auto layout = Qorn::io::RawVolumeLayoutOf(fileName, text);
  if (!layout.ok()) return 0;
  if (layout.value.name.empty()) __builtin_trap();
  if (!Qorn::io::RawVolumeLayoutFault(layout.value).empty()) return 0;
  // A layout without fault must be one a grid can hold.
  const std::uint64_t bytes = Qorn::io::RawVolumeSampleBytes(layout.value);
  if (bytes == 0) __builtin_trap();
  if (bytes > kMostReadBytes) return 0;
  const std::string samples(bytes, '\0');
  Qorn::io::ByteSource source{std::string_view(samples)};
  const auto grid = Qorn::io::ReadRawVolume(source, layout.value);
  if (!grid.ok() || !Qorn::data::IsWellFormed(grid.value)) __builtin_trap();
  return 0;
}
