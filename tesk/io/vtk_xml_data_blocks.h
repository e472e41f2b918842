#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tesk/data/sample_array.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// The number type a VTK XML DataArray names: the sample type it is kept in
// and how many bytes a value takes in the file. 64-bit integers are kept as
// doubles, which hold every integer up to 2^53 exactly; larger ones are refused.
struct VtkXmlValueType {
  std::string_view name;
  data::SampleType sample;
  std::size_t fileBytes;
  bool signed64;
  bool unsigned64;
};
// The type called name (Int8 .. UInt64, Float32, Float64), or none.
std::optional<VtkXmlValueType> VtkXmlValueTypeNamed(std::string_view name);

enum class VtkXmlCompressor { kNone, kZlib, kLz4, kLzma };

// How a file lays out its binary data: the byte order of values and headers,
// the width of the header words, and the compressor of its blocks.
struct VtkXmlEncoding {
  bool bigEndian = false;
  bool header64 = false;
  VtkXmlCompressor compressor = VtkXmlCompressor::kNone;
};

// Each reads exactly `count` values of type and returns them in the type's
// sample type, or a message saying what is wrong with the data. Sizes are
// checked against the data at hand before anything is allocated; progress
// goes to this thread's work monitor, and WorkCancelled is thrown when that
// is cancelled.
//
// Values written as text, separated by blanks.
ParseResult<data::SampleArray> DecodeVtkXmlText(std::string_view text, const VtkXmlValueType& type,
                                                std::uint64_t count);
// Binary values in base64 text (inline "binary" data, or appended base64 data
// from an array's offset on): a header, then the values or their compressed
// blocks. Header and blocks may be encoded as one stream or one after another.
ParseResult<data::SampleArray> DecodeVtkXmlBase64(std::string_view text, const VtkXmlValueType& type,
                                                  std::uint64_t count, const VtkXmlEncoding& encoding);
// Raw appended binary values that start at offset in source. Uncompressed
// values go from the source straight into the array; compressed blocks are
// read and inflated in parallel, each straight into its place.
ParseResult<data::SampleArray> DecodeVtkXmlRaw(ByteSource& source, std::uint64_t offset, const VtkXmlValueType& type,
                                               std::uint64_t count, const VtkXmlEncoding& encoding);

}  // namespace Qorn::io
