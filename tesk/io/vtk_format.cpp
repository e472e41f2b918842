#include "tesk/io/vtk_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/input_file.h"
#include "tesk/io/internal/text_samples.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/raw_samples.h"

namespace Qorn::io {
namespace {

using Result = ParseResult<VtkData>;
using internal::Quoted;

// Beyond this a count is refused before anything is allocated.
constexpr uint64_t kMaxCount = uint64_t{1} << 31;

// Walks the file: words and lines of the text parts, numbers in the
// file's encoding. Every read stays inside the bytes.
class Cursor {
 public:
  Cursor(std::string_view bytes, bool binary)
      : rest_(bytes), size_(bytes.size()), binary_(binary), tracker_(bytes.size(), "reading the data") {}
  // Over the head of source: binary data beyond it is read from the source.
  Cursor(std::string_view head, ByteSource& source)
      : rest_(head), size_(head.size()), binary_(false), source_(&source), tracker_(head.size(), "reading the data") {}
  void setBinary(bool binary) { binary_ = binary; }

  // The next blank-separated word, or empty at the end.
  std::string_view word() {
    tracker_.reach(size_ - rest_.size());
    skipSpace();
    size_t end = 0;
    while (end < rest_.size() && !IsSpace(rest_[end])) ++end;
    std::string_view word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return word;
  }
  // The rest of the current line.
  std::string_view line() {
    std::string_view line;
    internal::NextLine(rest_, line);
    return line;
  }
  // The next number of type (a VTK type name), as double.
  std::optional<double> number(std::string_view type) {
    if (!binary_) return internal::ParseDouble(word());
    tracker_.reach(size_ - rest_.size());
    const size_t size = SizeOf(type);
    if (size == 0 || rest_.size() < size) return std::nullopt;
    unsigned char raw[8];
    std::memcpy(raw, rest_.data(), size);
    rest_.remove_prefix(size);
    std::reverse(raw, raw + size);  // big endian in the file
    return Decode(type, raw);
  }
  // Fills into with the next bytes of binary data as they are, from the
  // source when they lie beyond the head; nothing is read after those.
  bool readInto(std::span<std::byte> into, std::string& error) {
    if (into.size() <= rest_.size()) {
      std::memcpy(into.data(), rest_.data(), into.size());
      rest_.remove_prefix(into.size());
      return true;
    }
    if (!source_) return false;
    const uint64_t offset = head_ - rest_.size();
    ByteSource* source = std::exchange(source_, nullptr);
    rest_ = {};
    return source->readAt(offset, into, error);
  }
  // Binary data starts after the newline that ends its keyword line.
  void startData() {
    if (!binary_) return;
    line();
  }
  // Passes over the next bytes of binary data; false when the bytes read so far hold fewer.
  bool skip(uint64_t bytes) {
    if (bytes > rest_.size()) return false;
    rest_.remove_prefix(static_cast<size_t>(bytes));
    return true;
  }
  uint64_t remaining() const { return source_ ? source_->size() - (head_ - rest_.size()) : rest_.size(); }
  bool binary() const { return binary_; }
  // Whether the next text is word; in binary files nothing is skipped
  // before it, since the bytes there may be data.
  bool startsWith(std::string_view word) {
    if (!binary_) skipSpace();
    return rest_.substr(0, word.size()) == word;
  }

  static size_t SizeOf(std::string_view type) {
    if (type == "char" || type == "unsigned_char" || type == "bit") return 1;
    if (type == "short" || type == "unsigned_short") return 2;
    if (type == "int" || type == "unsigned_int" || type == "float" || type == "vtktypeint32") return 4;
    if (type == "long" || type == "unsigned_long" || type == "double" || type == "vtktypeint64" ||
        type == "vtkIdType")
      return 8;
    return 0;
  }

 private:
  static bool IsSpace(char c) { return internal::IsBlank(c) || c == '\n'; }
  void skipSpace() {
    while (!rest_.empty() && IsSpace(rest_.front())) rest_.remove_prefix(1);
  }
  template <class T>
  static double As(const unsigned char* raw) {
    T value;
    std::memcpy(&value, raw, sizeof value);
    return static_cast<double>(value);
  }
  static std::optional<double> Decode(std::string_view type, const unsigned char* raw) {
    double value = 0;
    if (type == "char") value = As<int8_t>(raw);
    else if (type == "unsigned_char" || type == "bit") value = As<uint8_t>(raw);
    else if (type == "short") value = As<int16_t>(raw);
    else if (type == "unsigned_short") value = As<uint16_t>(raw);
    else if (type == "int" || type == "vtktypeint32") value = As<int32_t>(raw);
    else if (type == "unsigned_int") value = As<uint32_t>(raw);
    else if (type == "float") value = As<float>(raw);
    else if (type == "double") value = As<double>(raw);
    else if (type == "unsigned_long") value = As<uint64_t>(raw);
    else value = As<int64_t>(raw);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }

  std::string_view rest_;
  size_t size_;
  bool binary_;
  ByteSource* source_ = nullptr;  // where binary data beyond the head is, until it is read
  size_t head_ = rest_.size();
  // Every read passes by it, so no loop of the format needs its own.
  WorkTracker tracker_;
};

std::optional<uint64_t> Count(std::string_view word) {
  auto value = internal::ParseInteger(word);
  if (!value || *value < 0 || static_cast<uint64_t>(*value) > kMaxCount) return std::nullopt;
  return static_cast<uint64_t>(*value);
}

// Checks that count values of at least minimumBytes each can still be in the file.
bool Fits(const Cursor& cursor, uint64_t count, size_t minimumBytes) {
  return count <= cursor.remaining() / std::max<size_t>(minimumBytes, 1);
}

size_t MinimumBytes(const Cursor& cursor, std::string_view type) {
  return cursor.binary() ? Cursor::SizeOf(type) : 2;
}

// One cell list: each cell as its point indices.
using Cells = std::vector<std::vector<uint32_t>>;

std::optional<std::string> ReadCells(Cursor& cursor, uint64_t points, Cells& cells, const std::string& section) {
  const auto count = Count(cursor.word());
  const auto size = Count(cursor.word());
  if (!count || !size) return "vtk: bad " + section + " line";
  cursor.line();  // the rest of the keyword line
  auto checkIndex = [&](double index) -> bool { return index >= 0 && index < static_cast<double>(points) && index == std::floor(index); };
  if (cursor.startsWith("OFFSETS")) {
    // 5.1 layout: count is the number of offsets, size the connectivity length.
    cursor.word();
    const std::string_view offsetType = cursor.word();
    cursor.startData();
    if (*count == 0 || !Fits(cursor, *count, MinimumBytes(cursor, offsetType))) return "vtk: truncated " + section + " offsets";
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < *count; ++i) {
      auto offset = cursor.number(offsetType);
      if (!offset || *offset < 0 || *offset > static_cast<double>(*size) || (!offsets.empty() && *offset < offsets.back()))
        return "vtk: bad " + section + " offset " + std::to_string(i);
      offsets.push_back(static_cast<uint64_t>(*offset));
    }
    if (cursor.word() != "CONNECTIVITY") return "vtk: " + section + " offsets are not followed by CONNECTIVITY";
    const std::string_view indexType = cursor.word();
    cursor.startData();
    if (!Fits(cursor, *size, MinimumBytes(cursor, indexType))) return "vtk: truncated " + section + " connectivity";
    std::vector<uint32_t> connectivity;
    for (uint64_t i = 0; i < *size; ++i) {
      auto index = cursor.number(indexType);
      if (!index || !checkIndex(*index)) return "vtk: " + section + " refers to a point that does not exist";
      connectivity.push_back(static_cast<uint32_t>(*index));
    }
    for (size_t cell = 0; cell + 1 < offsets.size(); ++cell)
      cells.emplace_back(connectivity.begin() + offsets[cell], connectivity.begin() + offsets[cell + 1]);
    return std::nullopt;
  }
  // Legacy layout: per cell its corner count and corners, all as int.
  if (!Fits(cursor, *size, cursor.binary() ? 4 : 2)) return "vtk: truncated " + section + " data";
  uint64_t used = 0;
  for (uint64_t cell = 0; cell < *count; ++cell) {
    auto corners = cursor.number("int");
    if (!corners || *corners < 0 || used + 1 + static_cast<uint64_t>(*corners) > *size)
      return "vtk: " + section + " cell " + std::to_string(cell) + " does not fit the declared size";
    used += 1 + static_cast<uint64_t>(*corners);
    std::vector<uint32_t> indices;
    for (double c = 0; c < *corners; ++c) {
      auto index = cursor.number("int");
      if (!index || !checkIndex(*index))
        return "vtk: " + section + " cell " + std::to_string(cell) + " refers to a point that does not exist";
      indices.push_back(static_cast<uint32_t>(*index));
    }
    cells.push_back(std::move(indices));
  }
  return std::nullopt;
}

// The rest of a SCALARS line and its LOOKUP_TABLE line, for count values:
// sets type to the values' type.
std::optional<std::string> ReadScalarsHead(Cursor& cursor, uint64_t count, std::string_view& type) {
  cursor.word();  // the name
  type = cursor.word();
  if (Cursor::SizeOf(type) == 0) return "vtk: unknown scalar type " + Quoted(type);
  std::string_view rest = cursor.line();
  const auto words = internal::SplitBlanks(rest);
  if (!words.empty() && words[0] != "1") return "vtk: scalars with " + std::string(words[0]) + " components are not read (one component)";
  const size_t bytes = MinimumBytes(cursor, type);
  // LOOKUP_TABLE line, then the values.
  std::string_view table = cursor.word();
  if (table == "LOOKUP_TABLE") cursor.line();
  else return "vtk: SCALARS lacks its LOOKUP_TABLE line";
  if (!Fits(cursor, count, bytes)) return "vtk: truncated scalar data: " + std::to_string(count) + " values declared";
  return std::nullopt;
}

std::optional<std::string> ReadScalarValues(Cursor& cursor, std::string_view type, std::span<float> scalars) {
  for (uint64_t i = 0; i < scalars.size(); ++i) {
    auto value = cursor.number(type);
    if (!value) return "vtk: truncated or malformed scalar " + std::to_string(i);
    scalars[i] = static_cast<float>(*value);
  }
  return std::nullopt;
}

// The first SCALARS of a POINT_DATA section, count values.
std::optional<std::string> ReadScalars(Cursor& cursor, uint64_t count, std::vector<float>& scalars) {
  std::string_view type;
  if (auto error = ReadScalarsHead(cursor, count, type)) return error;
  scalars.resize(count);
  return ReadScalarValues(cursor, type, scalars);
}

// 64-bit integers, as tools on Linux write 'long', are kept as doubles,
// which hold every integer up to 2^53 exactly: all that scans and labels
// use. A larger one would be rounded, so its volume is refused instead.
bool IsLong(std::string_view type) {
  return type == "long" || type == "unsigned_long" || type == "vtktypeint64" || type == "vtkIdType";
}
constexpr int64_t kLargestExactInteger = int64_t{1} << 53;

// Compared as integers: as a double, 2^53 + 1 would already be 2^53.
template <class Integer>
bool IsExactInDouble(Integer value) {
  if constexpr (std::is_signed_v<Integer>) return value >= -kLargestExactInteger && value <= kLargestExactInteger;
  else return value <= static_cast<uint64_t>(kLargestExactInteger);
}

std::string LongRefusal(uint64_t index, std::string_view type, std::string_view value) {
  return "vtk: scalar " + std::to_string(index) + " " + Quoted(value) + " of type " + Quoted(type) +
         " lies beyond 2^53, the largest integer a double holds exactly; 64-bit samples are kept as doubles";
}

// The grid's sample type for values of a VTK type; none for the types a
// sample type cannot hold, which are read as floats.
std::optional<data::SampleType> GridSampleType(std::string_view type) {
  if (type == "char") return data::SampleType::kInt8;
  if (type == "unsigned_char") return data::SampleType::kUint8;
  if (type == "short") return data::SampleType::kInt16;
  if (type == "unsigned_short") return data::SampleType::kUint16;
  if (type == "int" || type == "vtktypeint32") return data::SampleType::kInt32;
  if (type == "unsigned_int") return data::SampleType::kUint32;
  if (type == "float") return data::SampleType::kFloat;
  if (type == "double" || IsLong(type)) return data::SampleType::kDouble;
  return std::nullopt;
}

// Text values in the grid's type: numbers that type holds.
template <class T>
std::optional<std::string> ReadTextValues(Cursor& cursor, std::string_view type, std::span<T> values) {
  for (uint64_t i = 0; i < values.size(); ++i) {
    const std::string_view word = cursor.word();
    const internal::TextSampleFault fault = internal::ParseTextSample(word, values[i]);
    if (fault == internal::TextSampleFault::kNotANumber) return "vtk: truncated or malformed scalar " + std::to_string(i);
    if (fault != internal::TextSampleFault::kNone)
      return "vtk: scalar " + std::to_string(i) + " " + Quoted(word) + " " + internal::TextSampleProblem<T>(fault, type);
  }
  return std::nullopt;
}

// Text 64-bit integers, as doubles.
std::optional<std::string> ReadTextLongs(Cursor& cursor, std::string_view type, std::span<double> values) {
  for (uint64_t i = 0; i < values.size(); ++i) {
    const std::string_view word = cursor.word();
    const std::optional<long long> value = internal::ParseInteger(word);
    if (!value) {
      const std::optional<double> number = internal::ParseDouble(word);
      if (!number) return "vtk: truncated or malformed scalar " + std::to_string(i);
      if (std::abs(*number) > static_cast<double>(kLargestExactInteger)) return LongRefusal(i, type, word);
      return "vtk: scalar " + std::to_string(i) + " " + Quoted(word) + " of type " + Quoted(type) +
             " is not an integer written as one";
    }
    if (*value < 0 && type == "unsigned_long")
      return "vtk: scalar " + std::to_string(i) + " " + Quoted(word) + " of type " + Quoted(type) + " is negative";
    if (!IsExactInDouble(*value)) return LongRefusal(i, type, word);
    values[i] = static_cast<double>(*value);
  }
  return std::nullopt;
}

// Binary 64-bit integers, read into the doubles' bytes, become those doubles in place.
template <class Integer>
std::optional<std::string> LongsToDoubles(std::string_view type, data::SampleArray& samples) {
  std::byte* bytes = samples.bytes();
  for (size_t i = 0; i < samples.size(); ++i) {
    Integer value;
    std::memcpy(&value, bytes + i * sizeof value, sizeof value);
    if (!IsExactInDouble(value)) return LongRefusal(i, type, std::to_string(value));
    const double exact = static_cast<double>(value);
    std::memcpy(bytes + i * sizeof exact, &exact, sizeof exact);
  }
  return std::nullopt;
}

// A grid's SCALARS, in the type the file declares, binary or text.
std::optional<std::string> ReadGridScalars(Cursor& cursor, uint64_t count, data::SampleArray& samples) {
  std::string_view type;
  if (auto error = ReadScalarsHead(cursor, count, type)) return error;
  const std::optional<data::SampleType> sampleType = GridSampleType(type);
  if (!sampleType) {
    samples = data::SampleArray(data::SampleType::kFloat, count);
    return ReadScalarValues(cursor, type, samples.as<float>());
  }
  samples = data::SampleArray(*sampleType, count);
  if (!cursor.binary()) {
    if (IsLong(type)) return ReadTextLongs(cursor, type, samples.as<double>());
    return data::WithSamples(samples, [&]<class T>(std::span<T> values) { return ReadTextValues(cursor, type, values); });
  }
  std::string error;
  if (!cursor.readInto(std::span(samples.bytes(), samples.byteSize()), error))
    return error.empty() ? "vtk: truncated or malformed scalar " + std::to_string(count - 1) : "vtk: " + error;
  SwapSampleBytes(samples);  // big endian in the file
  if (type == "unsigned_long") return LongsToDoubles<uint64_t>(type, samples);
  if (IsLong(type)) return LongsToDoubles<int64_t>(type, samples);
  return data::WithSamples(std::as_const(samples), []<class T>(std::span<const T> values) -> std::optional<std::string> {
    if constexpr (std::is_floating_point_v<T>)
      for (size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite(values[i])) return "vtk: truncated or malformed scalar " + std::to_string(i);
    return std::nullopt;
  });
}

// Passes over count values of type that start after the line declaring them.
std::optional<std::string> SkipValues(Cursor& cursor, uint64_t count, std::string_view type, const std::string& section) {
  if (Cursor::SizeOf(type) == 0) return "vtk: unknown type " + Quoted(type) + " in " + section;
  if (!Fits(cursor, count, MinimumBytes(cursor, type))) return "vtk: truncated " + section + " data";
  if (cursor.binary()) {
    if (!cursor.skip(count * Cursor::SizeOf(type))) return "vtk: truncated " + section + " data";
    cursor.line();  // the newline that ends binary data
    return std::nullopt;
  }
  for (uint64_t i = 0; i < count; ++i)
    if (cursor.word().empty()) return "vtk: truncated " + section + " data";
  return std::nullopt;
}

// Passes over a FIELD block (its keyword read): arrays other programs keep
// beside the data, which VTK writes for a dataset and for its cells and points.
std::optional<std::string> SkipField(Cursor& cursor) {
  cursor.word();  // the name
  const auto arrays = Count(cursor.word());
  if (!arrays) return "vtk: bad FIELD line";
  for (uint64_t array = 0; array < *arrays; ++array) {
    cursor.word();  // the array's name
    const auto components = Count(cursor.word());
    const auto tuples = Count(cursor.word());
    const std::string_view type = cursor.word();
    if (!components || !tuples) return "vtk: bad FIELD array line";
    cursor.line();
    if (auto error = SkipValues(cursor, *components * *tuples, type, "FIELD")) return error;
  }
  return std::nullopt;
}

// Passes over one array of a CELL_DATA section of count cells (its keyword
// read): the cells' values are not read, but the point data after them is.
std::optional<std::string> SkipCellArray(Cursor& cursor, std::string_view keyword, uint64_t count) {
  if (keyword == "FIELD") return SkipField(cursor);
  cursor.word();  // the name
  const std::string_view type = cursor.word();
  uint64_t values = count;
  if (keyword == "SCALARS") {
    const auto words = internal::SplitBlanks(cursor.line());
    const auto components = words.empty() ? std::optional<uint64_t>(1) : Count(words[0]);
    if (!components || *components > 4) return "vtk: bad CELL_DATA SCALARS line";
    if (cursor.word() != "LOOKUP_TABLE") return "vtk: SCALARS lacks its LOOKUP_TABLE line";
    values *= *components;
  } else {  // VECTORS or NORMALS
    values *= 3;
  }
  cursor.line();
  return SkipValues(cursor, values, type, "CELL_DATA " + std::string(keyword));
}

bool IsCellArray(std::string_view keyword) {
  return keyword == "SCALARS" || keyword == "VECTORS" || keyword == "NORMALS" || keyword == "FIELD";
}

Result ReadStructuredPoints(Cursor& cursor) {
  std::array<uint64_t, 3> counts{0, 0, 0};
  data::ScalarGrid grid;
  bool sawScalars = false;
  uint64_t pointData = 0;
  bool inCellData = false;
  uint64_t cellCount = 0;
  for (std::string_view keyword = cursor.word(); !keyword.empty(); keyword = cursor.word()) {
    if (keyword == "DIMENSIONS" || keyword == "SPACING" || keyword == "ASPECT_RATIO" || keyword == "ORIGIN") {
      double v[3];
      for (double& value : v) {
        auto parsed = internal::ParseDouble(cursor.word());
        if (!parsed) return Result::Failure("vtk: bad " + std::string(keyword) + " line");
        value = *parsed;
      }
      if (keyword == "DIMENSIONS") {
        for (int a = 0; a < 3; ++a) {
          if (v[a] < 1 || v[a] > 1e6 || v[a] != std::floor(v[a])) return Result::Failure("vtk: bad DIMENSIONS");
          counts[a] = static_cast<uint64_t>(v[a]);
        }
      } else if (keyword == "ORIGIN") {
        grid.origin = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
      } else {
        if (!(v[0] > 0 && v[1] > 0 && v[2] > 0)) return Result::Failure("vtk: spacing must be positive");
        grid.spacing = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
      }
    } else if (keyword == "POINT_DATA") {
      auto count = Count(cursor.word());
      if (!count) return Result::Failure("vtk: bad POINT_DATA line");
      pointData = *count;
      inCellData = false;
    } else if (keyword == "CELL_DATA" && !sawScalars) {
      auto count = Count(cursor.word());
      if (!count) return Result::Failure("vtk: bad CELL_DATA line");
      cellCount = *count;
      inCellData = true;
    } else if (!sawScalars && (keyword == "FIELD" || (inCellData && IsCellArray(keyword)))) {
      if (auto error = SkipCellArray(cursor, keyword, cellCount)) return Result::Failure(*error);
    } else if (keyword == "SCALARS" && !sawScalars) {
      if (counts[0] == 0) return Result::Failure("vtk: SCALARS come before DIMENSIONS");
      if (pointData != counts[0] * counts[1] * counts[2])
        return Result::Failure("vtk: POINT_DATA declares " + std::to_string(pointData) + " values but the grid has " +
                               std::to_string(counts[0] * counts[1] * counts[2]) + " points");
      if (auto error = ReadGridScalars(cursor, pointData, grid.samples)) return Result::Failure(*error);
      sawScalars = true;
    } else if (sawScalars) {
      break;  // later sections are not read
    } else {
      return Result::Failure("vtk: unexpected " + Quoted(keyword) + " in STRUCTURED_POINTS");
    }
  }
  if (!sawScalars) return Result::Failure("vtk: the STRUCTURED_POINTS dataset has no POINT_DATA SCALARS");
  grid.nx = static_cast<int>(counts[0]);
  grid.ny = static_cast<int>(counts[1]);
  grid.nz = static_cast<int>(counts[2]);
  return Result{VtkData(std::move(grid)), {}};
}

Result ReadPolyData(Cursor& cursor) {
  std::vector<data::Vec3> points;
  Cells polygons, strips, lines;
  std::vector<float> scalars;
  bool sawScalars = false;
  uint64_t pointData = 0;
  bool inCellData = false;
  uint64_t cellCount = 0;
  for (std::string_view keyword = cursor.word(); !keyword.empty(); keyword = cursor.word()) {
    if (keyword == "POINTS") {
      auto count = Count(cursor.word());
      const std::string_view type = cursor.word();
      if (!count || Cursor::SizeOf(type) == 0) return Result::Failure("vtk: bad POINTS line");
      cursor.startData();
      if (*count > kMaxCount / 3 || !Fits(cursor, *count * 3, MinimumBytes(cursor, type)))
        return Result::Failure("vtk: truncated point data: " + std::to_string(*count) + " points declared");
      points.resize(*count);
      for (auto& point : points) {
        for (int a = 0; a < 3; ++a) {
          auto value = cursor.number(type);
          if (!value) return Result::Failure("vtk: truncated or malformed point data");
          point[a] = static_cast<float>(*value);
        }
      }
    } else if (keyword == "POLYGONS" || keyword == "TRIANGLE_STRIPS" || keyword == "LINES" || keyword == "VERTICES") {
      Cells& target = keyword == "POLYGONS" ? polygons : keyword == "TRIANGLE_STRIPS" ? strips : keyword == "LINES" ? lines : strips;
      Cells ignored;
      if (auto error = ReadCells(cursor, points.size(), keyword == "VERTICES" ? ignored : target, std::string(keyword)))
        return Result::Failure(*error);
    } else if (keyword == "POINT_DATA") {
      auto count = Count(cursor.word());
      if (!count || *count != points.size()) return Result::Failure("vtk: POINT_DATA does not match the number of points");
      pointData = *count;
      inCellData = false;
    } else if (keyword == "CELL_DATA" && !pointData) {
      auto count = Count(cursor.word());
      if (!count) return Result::Failure("vtk: bad CELL_DATA line");
      cellCount = *count;
      inCellData = true;
    } else if (!pointData && (keyword == "FIELD" || (inCellData && IsCellArray(keyword)))) {
      if (auto error = SkipCellArray(cursor, keyword, cellCount)) return Result::Failure(*error);
    } else if (keyword == "SCALARS" && pointData && !sawScalars) {
      if (auto error = ReadScalars(cursor, pointData, scalars)) return Result::Failure(*error);
      sawScalars = true;
    } else if (pointData || inCellData || keyword == "METADATA") {
      break;  // attributes beyond the first scalars are not read
    } else {
      return Result::Failure("vtk: unexpected " + Quoted(keyword) + " in POLYDATA");
    }
  }
  if (points.empty()) return Result::Failure("vtk: the POLYDATA dataset has no points");
  if (!polygons.empty() || !strips.empty()) {
    data::TriangleMesh mesh;
    mesh.vertices = std::move(points);
    for (const auto& polygon : polygons)
      for (size_t i = 1; i + 1 < polygon.size(); ++i) mesh.triangles.push_back({polygon[0], polygon[i], polygon[i + 1]});
    for (const auto& strip : strips)
      for (size_t i = 0; i + 2 < strip.size(); ++i)
        mesh.triangles.push_back(i % 2 ? data::TriangleMesh::Triangle{strip[i + 1], strip[i], strip[i + 2]}
                                       : data::TriangleMesh::Triangle{strip[i], strip[i + 1], strip[i + 2]});
    if (mesh.triangles.empty()) return Result::Failure("vtk: the polygons have fewer than three corners");
    return Result{VtkData(std::move(mesh)), {}};
  }
  if (!lines.empty()) {
    data::LineSet set;
    for (const auto& line : lines)
      for (size_t i = 0; i + 1 < line.size(); ++i) set.segments.push_back({points[line[i]], points[line[i + 1]]});
    if (set.segments.empty()) return Result::Failure("vtk: the lines have fewer than two points");
    return Result{VtkData(std::move(set)), {}};
  }
  data::PointCloud cloud;
  cloud.points = std::move(points);
  cloud.scalars = std::move(scalars);
  return Result{VtkData(std::move(cloud)), {}};
}

// What the rest of the host relies on: meshes index their vertices, grids hold
// a sample per point with positive finite spacing, point scalars are none or
// one per point, and nothing is empty.
bool HoldsTogether(const VtkData& data) {
  if (auto* mesh = std::get_if<data::TriangleMesh>(&data)) return data::IsWellFormed(*mesh);
  if (auto* grid = std::get_if<data::ScalarGrid>(&data)) return data::IsWellFormed(*grid);
  if (auto* cloud = std::get_if<data::PointCloud>(&data))
    return !cloud->points.empty() && (cloud->scalars.empty() || cloud->scalars.size() == cloud->points.size());
  return !std::get<data::LineSet>(data).segments.empty();
}

ParseResult<VtkData> ReadDataset(Cursor& cursor, std::string_view dataset) {
  if (dataset == "STRUCTURED_POINTS") return ReadStructuredPoints(cursor);
  if (dataset == "POLYDATA") return ReadPolyData(cursor);
  return Result::Failure("vtk: DATASET " + Quoted(dataset) + " is not read (STRUCTURED_POINTS or POLYDATA)");
}

}  // namespace

namespace {

ParseResult<VtkData> Parse(Cursor& cursor) {
  const std::string_view magic = cursor.line();
  if (magic.substr(0, 22) != "# vtk DataFile Version") return Result::Failure("vtk: the file does not start with '# vtk DataFile Version'");
  cursor.line();  // the title
  const std::string_view encoding = internal::Trim(cursor.line());
  if (encoding != "ASCII" && encoding != "BINARY")
    return Result::Failure("vtk: the third line must say ASCII or BINARY, not " + Quoted(encoding));
  cursor.setBinary(encoding == "BINARY");
  if (cursor.word() != "DATASET") return Result::Failure("vtk: the fourth line must name the DATASET");
  const std::string_view dataset = cursor.word();
  ParseResult<VtkData> result = ReadDataset(cursor, dataset);
  if (result.ok() && !HoldsTogether(result.value))
    return Result::Failure("vtk: the " + std::string(dataset) + " data does not hold together (spacing, indices or counts)");
  return result;
}

// Whether head holds the whole text of a binary grid up to its scalars' data,
// with scalars of a type a grid keeps: then the data itself can be read from
// the file straight into the grid.
bool IsHeadOfBinaryGrid(std::string_view head) {
  Cursor cursor(head, false);
  cursor.line();
  cursor.line();
  if (internal::Trim(cursor.line()) != "BINARY" || cursor.word() != "DATASET" || cursor.word() != "STRUCTURED_POINTS")
    return false;
  // The point scalars, not those of cells before them.
  const size_t pointData = head.find("\nPOINT_DATA ");
  if (pointData == std::string_view::npos) return false;
  const size_t scalars = head.find("\nSCALARS ", pointData);
  if (scalars == std::string_view::npos) return false;
  Cursor line(head.substr(scalars + 9), false);
  line.word();  // the name
  if (!GridSampleType(line.word())) return false;
  const size_t table = head.find("\nLOOKUP_TABLE", scalars);
  return table != std::string_view::npos && head.find('\n', table + 1) != std::string_view::npos;
}

}  // namespace

ParseResult<VtkData> ParseVtk(std::string_view bytes) {
  Cursor cursor(bytes, false);
  return Parse(cursor);
}

ParseResult<VtkData> LoadVtkFile(InputFile& file) {
  ByteSource source(file);
  std::string head, error;
  for (size_t length = size_t{1} << 16;; length *= 8) {
    const std::string_view view = source.view(0, length, head, error);
    if (!error.empty()) return Result::Failure("vtk: " + error);
    if (view.size() >= source.size()) return ParseVtk(view);
    if (IsHeadOfBinaryGrid(view)) {
      Cursor cursor(view, source);
      return Parse(cursor);
    }
  }
}

}  // namespace Qorn::io
