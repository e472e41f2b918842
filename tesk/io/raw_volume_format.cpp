#include "tesk/io/raw_volume_format.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "tesk/core/work_monitor.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/raw_samples.h"

namespace Qorn::io {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are read by copying bytes");

using Result = ParseResult<data::ScalarGrid>;

// Samples are read this much at a time, so a big volume shows progress and
// can be stopped between pieces, and each piece is byte-swapped while it is
// still in the cache.
constexpr std::size_t kPiece = std::size_t{16} << 20;
// The text beside a raw file is a few lines; anything bigger is not one.
constexpr std::uintmax_t kMostTextBytes = std::uintmax_t{1} << 20;

// The text that lies beside the raw file at path, if any: NAME.raw.txt, else NAME.txt.
std::optional<std::string> TextBeside(const std::string& path, std::string& error) {
  // The system would cut the path at the NUL and look beside another file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const std::filesystem::path raw(path);
  for (const std::filesystem::path& candidate : {std::filesystem::path(path + ".txt"),
                                                 std::filesystem::path(raw).replace_extension(".txt")}) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(candidate, code)) continue;
    const std::uintmax_t size = std::filesystem::file_size(candidate, code);
    if (code || size > kMostTextBytes) {
      error = "raw: the text beside the file, '" + candidate.string() + "', is not a few lines of layout";
      return std::nullopt;
    }
    std::string text;
    if (!ReadWholeFile(candidate.string(), text, error)) {
      error = "raw: " + error;
      return std::nullopt;
    }
    return text;
  }
  return std::nullopt;
}

Result ReadBesideItsLayout(ByteSource& source, const std::string& path) {
  std::string error;
  const std::optional<std::string> text = TextBeside(path, error);
  if (!error.empty()) return Result::Failure(error);
  const ParseResult<RawVolumeLayout> layout = RawVolumeLayoutOf(path, text);
  if (!layout.ok()) return Result::Failure(layout.error);
  return ReadRawVolume(source, layout.value);
}

std::string Dimensions(const RawVolumeLayout& layout) {
  return std::to_string(layout.counts[0]) + "x" + std::to_string(layout.counts[1]) + "x" +
         std::to_string(layout.counts[2]);
}

}  // namespace

ParseResult<data::ScalarGrid> ParseRawVolumeFile(std::string_view bytes, const std::string& path) {
  ByteSource source(bytes);
  return ReadBesideItsLayout(source, path);
}

ParseResult<data::ScalarGrid> LoadRawVolumeFile(InputFile& file) {
  ByteSource source(file);
  return ReadBesideItsLayout(source, file.path());
}

ParseResult<data::ScalarGrid> ReadRawVolume(ByteSource& source, const RawVolumeLayout& layout) {
  if (const std::string fault = RawVolumeLayoutFault(layout); !fault.empty()) return Result::Failure("raw: " + fault);
  const std::uint64_t sampleBytes = RawVolumeSampleBytes(layout);
  const std::uint64_t expected = layout.headerBytes + sampleBytes;
  if (source.size() != expected)
    return Result::Failure("raw: the file holds " + std::to_string(source.size()) + " bytes, its layout needs " +
                           std::to_string(expected) + " (" +
                           (layout.headerBytes ? std::to_string(layout.headerBytes) + " header bytes and " : "") +
                           Dimensions(layout) + " samples of " + std::to_string(layout.components) + " x " +
                           std::to_string(data::SizeOf(layout.type)) + " bytes)");

  const std::size_t tuples = static_cast<std::size_t>(layout.counts[0]) * layout.counts[1] * layout.counts[2];
  data::SampleArray values(layout.type, tuples * layout.components);
  const std::span<std::byte> all(values.bytes(), values.byteSize());
  // The pieces' reads would each start their step again: this one step speaks for them all.
  WorkTracker tracker(all.size(), "reading the samples");
  for (std::size_t done = 0; done < all.size(); done += kPiece) {
    tracker.check();
    const std::span<std::byte> piece = all.subspan(done, std::min(kPiece, all.size() - done));
    std::string error;
    {
      WorkScope quiet(nullptr);
      if (!source.readAt(layout.headerBytes + done, piece, error)) return Result::Failure("raw: " + error);
    }
    if (layout.bigEndian) SwapSampleBytes(piece, layout.type);
    tracker.advance(piece.size());
  }

  data::ScalarGrid grid;
  grid.nx = layout.counts[0];
  grid.ny = layout.counts[1];
  grid.nz = layout.counts[2];
  grid.origin = {static_cast<float>(layout.origin[0]), static_cast<float>(layout.origin[1]),
                 static_cast<float>(layout.origin[2])};
  grid.spacing = {static_cast<float>(layout.spacing[0]), static_cast<float>(layout.spacing[1]),
                  static_cast<float>(layout.spacing[2])};
  if (layout.components == 1) {
    grid.samples = std::move(values);
    grid.scalarName = layout.name;
  } else {
    auto array = std::make_shared<data::DataArray>();
    array->name = layout.name;
    array->components = layout.components;
    array->values = std::move(values);
    grid.arrays.points.push_back(std::move(array));
  }
  return Result{std::move(grid), {}};
}

}  // namespace Qorn::io
