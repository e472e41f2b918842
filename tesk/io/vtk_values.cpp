/*
 * Reads the values of legacy VTK arrays and points into typed sample arrays, either as text words
 * or as big-endian binary blocks. ReadVtkValues is the entry point: it looks the type name up in
 * kTypes, uses Fits to check that the declared count can still fit in the input before allocating,
 * and then takes the binary or the text path. Packed bits are spread out one per byte. 64-bit
 * integers are stored as doubles, and any beyond 2^53 is refused. ReadVtkPoints and SkipVtkValues
 * build on the same lookup and size check, and VtkIndexAt vets a stored value as an index below a
 * limit.
 */
#include "tesk/io/internal/vtk_values.h"

#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "tesk/io/internal/text_samples.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/raw_samples.h"

namespace Qorn::io::internal {
namespace {

// One entry per type name a file may use, giving the sample type the values are stored as, the
// width of a value in a binary file, and whether the type is a 64-bit integer kept as a double,
// signed or not.
struct VtkType {
  std::string_view name;
  data::SampleType sample;
  std::size_t bytes;  // in a binary file; 0 for bits, eight to a byte
  bool isLong = false;
  bool isUnsigned = false;
};

// 64-bit integers, as tools on Linux write 'long', are kept as doubles,
// which hold every integer up to 2^53 exactly: all that scans, labels and
// ids use. A larger one would be rounded, so its array is refused instead.
constexpr VtkType kTypes[] = {
    {"bit", data::SampleType::kUint8, 0},
    {"char", data::SampleType::kInt8, 1},
    {"signed_char", data::SampleType::kInt8, 1},
    {"unsigned_char", data::SampleType::kUint8, 1},
    {"short", data::SampleType::kInt16, 2},
    {"unsigned_short", data::SampleType::kUint16, 2},
    {"int", data::SampleType::kInt32, 4},
    {"vtktypeint32", data::SampleType::kInt32, 4},
    {"unsigned_int", data::SampleType::kUint32, 4},
    {"vtktypeuint32", data::SampleType::kUint32, 4},
    {"float", data::SampleType::kFloat, 4},
    {"double", data::SampleType::kDouble, 8},
    {"long", data::SampleType::kDouble, 8, true},
    {"vtktypeint64", data::SampleType::kDouble, 8, true},
    {"vtkIdType", data::SampleType::kDouble, 8, true},
    {"unsigned_long", data::SampleType::kDouble, 8, true, true},
    {"vtktypeuint64", data::SampleType::kDouble, 8, true, true},
};

// Names must match exactly and in full, so case matters; nullptr marks an unknown type.
const VtkType* FindType(std::string_view name) {
  for (const VtkType& type : kTypes)
    if (type.name == name) return &type;
  return nullptr;
}

constexpr std::int64_t kLargestExactInteger = std::int64_t{1} << 53;

// Compared as integers: as a double, 2^53 + 1 would already be 2^53.
template <class Integer>
bool IsExactInDouble(Integer value) {
  // Both ends are inclusive: 2^53 and -2^53 are taken, while 2^53 + 1 is refused.
  if constexpr (std::is_signed_v<Integer>)
    return value >= -kLargestExactInteger && value <= kLargestExactInteger;
  else
    return value <= static_cast<std::uint64_t>(kLargestExactInteger);
}

std::string Malformed(const std::string& noun, std::uint64_t index) {
  return "vtk: truncated or malformed " + noun + " " + std::to_string(index);
}

std::string LongRefusal(const std::string& noun, std::uint64_t index, std::string_view type, std::string_view value) {
  return "vtk: " + noun + " " + std::to_string(index) + " " + Quoted(value) + " of type " + Quoted(type) +
         " lies beyond 2^53, the largest integer a double holds exactly; 64-bit samples are kept as doubles";
}

// Text values in the array's type: numbers that type holds.
template <class T>
std::optional<std::string> ReadTextValues(VtkCursor& cursor, std::string_view type, const std::string& noun,
                                          std::span<T> values) {
  // An empty word at the end of the input counts as kNotANumber and is reported as truncated or
  // malformed at index i.
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string_view word = cursor.numberWord();
    const TextSampleFault fault = ParseTextSample(word, values[i]);
    if (fault == TextSampleFault::kNotANumber) return Malformed(noun, i);
    if (fault != TextSampleFault::kNone)
      return "vtk: " + noun + " " + std::to_string(i) + " " + Quoted(word) + " " + TextSampleProblem<T>(fault, type);
  }
  return std::nullopt;
}

// Text 64-bit integers, as doubles.
std::optional<std::string> ReadTextLongs(VtkCursor& cursor, const VtkType& type, const std::string& noun,
                                         std::span<double> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string_view word = cursor.numberWord();
    // The integer parse comes first. A word that parses only as a double is then refused either as
    // beyond 2^53 or as not an integer, like 1.5.
    const std::optional<long long> value = ParseInteger(word);
    if (!value) {
      const std::optional<double> number = ParseDouble(word);
      if (!number) return Malformed(noun, i);
      if (std::abs(*number) > static_cast<double>(kLargestExactInteger)) return LongRefusal(noun, i, type.name, word);
      return "vtk: " + noun + " " + std::to_string(i) + " " + Quoted(word) + " of type " + Quoted(type.name) +
             " is not an integer written as one";
    }
    // For unsigned types a negative integer is refused, even though a double could hold it.
    if (*value < 0 && type.isUnsigned)
      return "vtk: " + noun + " " + std::to_string(i) + " " + Quoted(word) + " of type " + Quoted(type.name) +
             " is negative";
    if (!IsExactInDouble(*value)) return LongRefusal(noun, i, type.name, word);
    values[i] = static_cast<double>(*value);
  }
  return std::nullopt;
}

// Binary 64-bit integers, read into the doubles' bytes, become those doubles in place.
template <class Integer>
std::optional<std::string> LongsToDoubles(std::string_view type, const std::string& noun, data::SampleArray& values) {
  std::byte* bytes = values.bytes();
  for (std::size_t i = 0; i < values.size(); ++i) {
    Integer value;
    // The integer's bytes are read through memcpy. Value i is read before its own eight bytes are
    // rewritten, and both types are eight bytes wide, so later values are left untouched.
    std::memcpy(&value, bytes + i * sizeof value, sizeof value);
    if (!IsExactInDouble(value)) return LongRefusal(noun, i, type, std::to_string(value));
    const double exact = static_cast<double>(value);
    std::memcpy(bytes + i * sizeof exact, &exact, sizeof exact);
  }
  return std::nullopt;
}

// Bits are packed eight to a byte, the first in the highest bit.
bool ReadBits(VtkCursor& cursor, data::SampleArray& values) {
  // Ten bits, for example, take (10 + 7) / 8 = 2 bytes.
  std::vector<std::byte> packed((values.size() + 7) / 8);
  if (!cursor.readBlock(packed)) return false;
  std::span<std::uint8_t> bits = values.as<std::uint8_t>();
  for (std::size_t i = 0; i < bits.size(); ++i)
    bits[i] = (std::to_integer<unsigned>(packed[i / 8]) >> (7 - i % 8)) & 1u;
  return true;
}

std::optional<std::string> ReadBinaryValues(VtkCursor& cursor, const VtkType& type, const std::string& noun,
                                            data::SampleArray& values) {
  const bool read =
      type.bytes == 0 ? ReadBits(cursor, values) : cursor.readBlock(std::span(values.bytes(), values.byteSize()));
  // An empty ioError means the input ran out, reported at the last index; otherwise the I/O fault
  // is passed on as it is.
  if (!read) return cursor.ioError().empty() ? Malformed(noun, values.size() - 1) : "vtk: " + cursor.ioError();
  // The byte order is fixed before LongsToDoubles reads the integers as native values.
  SwapSampleBytes(values);  // big endian in the file
  if (type.isLong && type.isUnsigned) return LongsToDoubles<std::uint64_t>(type.name, noun, values);
  if (type.isLong) return LongsToDoubles<std::int64_t>(type.name, noun, values);
  // Floating-point data must be finite, and a NaN or infinity is reported as malformed at its
  // index; integer data needs no check.
  return data::WithSamples(std::as_const(values),
                           [&]<class T>(std::span<const T> samples) -> std::optional<std::string> {
                             if constexpr (std::is_floating_point_v<T>)
                               for (std::size_t i = 0; i < samples.size(); ++i)
                                 if (!std::isfinite(samples[i])) return Malformed(noun, i);
                             return std::nullopt;
                           });
}

bool Fits(const VtkCursor& cursor, const VtkType& type, std::uint64_t count) {
  // In text, every value needs a character and a separator, so n bytes hold at most n / 2 + 1
  // values: "1 2 3" is 5 bytes and 3 values.
  if (!cursor.binary()) return count <= cursor.remaining() / 2 + 1;
  // Bits need one byte per eight values.
  if (type.bytes == 0) return count / 8 <= cursor.remaining();
  return VtkFits(cursor, count, type.bytes);
}

}  // namespace

std::optional<data::SampleType> VtkSampleType(std::string_view type) {
  const VtkType* found = FindType(type);
  if (!found) return std::nullopt;
  return found->sample;
}

std::optional<std::string> ReadVtkValues(VtkCursor& cursor, std::string_view typeName, std::uint64_t count,
                                         const std::string& noun, data::SampleArray& values) {
  const VtkType* type = FindType(typeName);
  if (!type) return "vtk: unknown type " + Quoted(typeName) + " of " + noun + "s";
  // The size check comes before the array is allocated, so a huge declared count fails without
  // reserving memory for it.
  if (!Fits(cursor, *type, count))
    return "vtk: truncated " + noun + " data: " + std::to_string(count) + " values declared";
  values = data::SampleArray(type->sample, static_cast<std::size_t>(count));
  if (cursor.binary()) return ReadBinaryValues(cursor, *type, noun, values);
  // Text 64-bit integers are written straight into the array's doubles.
  if (type->isLong) return ReadTextLongs(cursor, *type, noun, values.as<double>());
  return data::WithSamples(
      values, [&]<class T>(std::span<T> samples) { return ReadTextValues(cursor, type->name, noun, samples); });
}

std::optional<std::string> SkipVtkValues(VtkCursor& cursor, std::string_view typeName, std::uint64_t count,
                                         const std::string& what) {
  const VtkType* type = FindType(typeName);
  if (!type) return "vtk: unknown type " + Quoted(typeName) + " in " + what;
  if (!Fits(cursor, *type, count)) return "vtk: truncated " + what + " data";
  if (cursor.binary()) {
    // Binary data is skipped by byte count, with bits rounded up to whole bytes; text must still
    // be read word by word.
    const std::uint64_t bytes = type->bytes == 0 ? (count + 7) / 8 : count * type->bytes;
    if (!cursor.skip(bytes)) return "vtk: truncated " + what + " data";
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < count; ++i)
    if (cursor.numberWord().empty()) return "vtk: truncated " + what + " data";
  return std::nullopt;
}

std::optional<std::string> ReadVtkPoints(VtkCursor& cursor, std::vector<data::Vec3>& points) {
  const auto count = VtkCount(cursor.word());
  const std::string type = cursor.word();
  const VtkType* found = FindType(type);
  if (!count || !found) return "vtk: bad POINTS line";
  cursor.startData();
  // The first test keeps count * 3 from overflowing, and the second refuses a count the input
  // cannot hold.
  if (*count > kMaxVtkCount / 3 || !Fits(cursor, *found, *count * 3))
    return "vtk: truncated point data: " + std::to_string(*count) + " points declared";
  data::SampleArray coordinates;
  if (auto error = ReadVtkValues(cursor, type, *count * 3, "point coordinate", coordinates)) return error;
  points.resize(static_cast<std::size_t>(*count));
  return data::WithSamples(
      std::as_const(coordinates), [&]<class T>(std::span<const T> values) -> std::optional<std::string> {
        for (std::size_t i = 0; i < points.size(); ++i) {
          const data::Vec3 point{static_cast<float>(values[3 * i]), static_cast<float>(values[3 * i + 1]),
                                 static_cast<float>(values[3 * i + 2])};
          // Coordinates are narrowed to float, and a coordinate that is not finite after narrowing
          // is refused.
          if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
            return "vtk: point " + std::to_string(i) + " lies beyond the range of float coordinates";
          points[i] = point;
        }
        return std::nullopt;
      });
}

// A stored value counts as an index only when it is a whole number from 0 up to, but not
// including, limit. With limit 4, the value 3 passes, while 4, -1 and 2.5 all give nullopt.
std::optional<std::uint64_t> VtkIndexAt(const data::SampleArray& values, std::size_t i, std::uint64_t limit) {
  return data::WithSamples(values, [&]<class T>(std::span<const T> samples) -> std::optional<std::uint64_t> {
    const T value = samples[i];
    if constexpr (std::is_floating_point_v<T>) {
      // The negated test refuses NaN as well, and floats are compared with limit before the cast,
      // so no value out of range is ever cast.
      if (!(value >= 0) || value != std::floor(value) || value >= static_cast<double>(limit)) return std::nullopt;
    } else {
      if (value < 0 || static_cast<std::uint64_t>(value) >= limit) return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
  });
}

}  // namespace Qorn::io::internal
