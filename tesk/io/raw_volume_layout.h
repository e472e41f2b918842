#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tesk/data/sample_array.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// How the bare samples of a raw volume file lie: counts[0] * counts[1] *
// counts[2] tuples of `components` samples of one type, x fastest, after
// headerBytes bytes of anything; nothing after them.
struct RawVolumeLayout {
  std::string name;                      // the field's name
  std::array<int, 3> counts{0, 0, 0};
  data::SampleType type = data::SampleType::kUint8;
  int components = 1;
  bool bigEndian = false;
  std::array<double, 3> spacing{1, 1, 1};
  std::array<double, 3> origin{0, 0, 0};
  std::uint64_t headerBytes = 0;

  friend bool operator==(const RawVolumeLayout&, const RawVolumeLayout&) = default;
};

// Tuples carry up to a tensor's nine components.
inline constexpr int kMostRawComponents = 9;

// Why the layout cannot be read (a count below 1, components outside
// 1..kMostRawComponents, a spacing not positive and finite, an origin not
// finite, more samples than this program reads), or empty when it can.
// Refusing the sample count here keeps every reader from allocating for a
// layout no file could hold.
std::string RawVolumeLayoutFault(const RawVolumeLayout& layout);

// The bytes the samples take (without the header); only for a layout without fault.
std::uint64_t RawVolumeSampleBytes(const RawVolumeLayout& layout);

// The name of the field a raw file holds: NAME of a file named
// NAME_XxYxZ_TYPE[_scalarN].raw, else the file's stem ("Scalars" when it has none).
std::string RawVolumeFieldName(std::string_view fileName);

// The layout of a raw file, from its name and the text written beside it.
// A name of the form NAME_XxYxZ_TYPE.raw or NAME_XxYxZ_TYPE_scalarN.raw
// (TYPE: uint8, int8, uint16, int16, uint32, int32, float32 or float64; N
// components; NAME may hold underscores) gives the counts, type, components
// and NAME as the field's name; otherwise the field is named after the
// file's stem. text, when there is one, then sets what its lines say, in
// any case: "Data Scalar Type: float" (the C names VTK writes, or the
// name's TYPEs), "Data Byte Order: little Endian|big Endian",
// "Data Spacing: 1x1x1", "Data Origin: 0x0x0", "Data Extent: 256x256x256"
// (or six numbers "x0 x1 y0 y1 z0 z1", whose first sample sits at
// origin + x0 * spacing, ...), "Number of Scalar Components: 3"; numbers are
// separated by 'x', blanks or commas. Other lines are left alone. Samples
// are little endian, spacing 1 and origin 0 unless the text says otherwise.
// Fails when a line it knows holds what it cannot take, or when neither
// name nor text gives the counts and the type (then the error names the
// Files/RawVolume creator, which reads any layout). Never throws.
ParseResult<RawVolumeLayout> RawVolumeLayoutOf(std::string_view fileName, std::optional<std::string_view> text);

}  // namespace Qorn::io
