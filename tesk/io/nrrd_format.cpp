#include "tesk/io/nrrd_format.h"

#include <algorithm>
#include <bit>
#include <istream>
#include <type_traits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

static_assert(std::endian::native == std::endian::little, "binary data is read by copying bytes");

using internal::Quoted;
using Result = ParseResult<data::ScalarGrid>;

enum class Sample { kUint8, kInt16, kUint16, kInt32, kFloat32, kFloat64 };

std::optional<Sample> SampleNamed(std::string_view name) {
  struct Entry {
    const char* name;
    Sample sample;
  };
  static constexpr Entry kNames[] = {
      {"uchar", Sample::kUint8},          {"unsigned char", Sample::kUint8},  {"uint8", Sample::kUint8},
      {"uint8_t", Sample::kUint8},        {"short", Sample::kInt16},          {"short int", Sample::kInt16},
      {"signed short", Sample::kInt16},   {"signed short int", Sample::kInt16}, {"int16", Sample::kInt16},
      {"int16_t", Sample::kInt16},        {"ushort", Sample::kUint16},        {"unsigned short", Sample::kUint16},
      {"unsigned short int", Sample::kUint16}, {"uint16", Sample::kUint16},   {"uint16_t", Sample::kUint16},
      {"int", Sample::kInt32},            {"signed int", Sample::kInt32},     {"int32", Sample::kInt32},
      {"int32_t", Sample::kInt32},        {"float", Sample::kFloat32},        {"double", Sample::kFloat64}};
  for (const Entry& entry : kNames)
    if (name == entry.name) return entry.sample;
  return std::nullopt;
}

size_t SizeOf(Sample sample) {
  switch (sample) {
    case Sample::kUint8: return 1;
    case Sample::kInt16:
    case Sample::kUint16: return 2;
    case Sample::kInt32:
    case Sample::kFloat32: return 4;
    case Sample::kFloat64: return 8;
  }
  return 1;
}

template <class T>
void ConvertSamples(const char* raw, size_t count, float* out) {
  if constexpr (std::is_same_v<T, float>) {
    std::memcpy(out, raw, count * sizeof(float));
  } else {
    for (size_t i = 0; i < count; ++i) {
      T value;
      std::memcpy(&value, raw + i * sizeof(T), sizeof(T));
      out[i] = static_cast<float>(value);
    }
  }
}

// A loop per sample type, so that each one is a plain, vectorised conversion.
void ConvertSamples(Sample sample, const char* raw, size_t count, float* out) {
  switch (sample) {
    case Sample::kUint8: return ConvertSamples<uint8_t>(raw, count, out);
    case Sample::kInt16: return ConvertSamples<int16_t>(raw, count, out);
    case Sample::kUint16: return ConvertSamples<uint16_t>(raw, count, out);
    case Sample::kInt32: return ConvertSamples<int32_t>(raw, count, out);
    case Sample::kFloat32: return ConvertSamples<float>(raw, count, out);
    case Sample::kFloat64: return ConvertSamples<double>(raw, count, out);
  }
}

std::optional<std::vector<double>> Numbers(std::string_view text, size_t count) {
  auto words = internal::SplitBlanks(text);
  if (words.size() != count) return std::nullopt;
  std::vector<double> numbers;
  for (auto word : words) {
    auto number = internal::ParseDouble(word);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// "(a,b,c)" vectors separated by blanks.
std::optional<std::vector<std::vector<double>>> Vectors(std::string_view text, size_t count, size_t length) {
  std::vector<std::vector<double>> vectors;
  for (auto word : internal::SplitBlanks(text)) {
    if (word.size() < 2 || word.front() != '(' || word.back() != ')') return std::nullopt;
    auto fields = internal::SplitFields(word.substr(1, word.size() - 2), ',');
    if (fields.size() != length) return std::nullopt;
    std::vector<double> vector;
    for (auto field : fields) {
      auto number = internal::ParseDouble(field);
      if (!number) return std::nullopt;
      vector.push_back(*number);
    }
    vectors.push_back(vector);
  }
  if (vectors.size() != count) return std::nullopt;
  return vectors;
}

std::string DataSizeError(uint64_t expected, uint64_t available) {
  if (available < expected)
    return "nrrd: truncated data: the header's sizes need " + std::to_string(expected) + " bytes, the file holds " +
           std::to_string(available);
  if (available > expected)
    return "nrrd: " + std::to_string(available - expected) + " bytes more data than the header's sizes describe";
  return {};
}

// What the header says: the grid's geometry (its samples not yet sized),
// the sample type and how many data bytes must follow.
struct Layout {
  data::ScalarGrid grid;
  int counts[3] = {1, 1, 1};
  Sample sample = Sample::kFloat32;
  uint64_t dataBytes = 0;
};

// Reads the header from the start of rest and leaves rest at the data, of
// which dataElsewhere more bytes follow outside rest. Returns the error,
// empty on success.
std::string ParseHeader(std::string_view& rest, uint64_t dataElsewhere, Layout& layout) {
  std::string_view line;
  if (!internal::NextLine(rest, line) || line.size() != 8 || line.substr(0, 7) != "NRRD000" || line[7] < '1' ||
      line[7] > '5')
    return "nrrd: the file does not start with a NRRD0001..NRRD0005 magic line";

  std::map<std::string, std::string_view> fields;
  while (true) {
    if (!internal::NextLine(rest, line)) return "nrrd: the header does not end with an empty line";
    if (line.empty()) break;
    if (line.front() == '#') continue;
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      if (line.find(":=") != std::string_view::npos) continue;  // key/value pairs carry no geometry
      return "nrrd: bad header line " + Quoted(line);
    }
    fields[std::string(line.substr(0, colon))] = internal::Trim(line.substr(colon + 2));
  }
  auto field = [&](const char* name) -> std::optional<std::string_view> {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };

  if (field("data file") || field("datafile"))
    return "nrrd: detached data files are not supported; the data must follow the header";
  auto typeName = field("type");
  if (!typeName) return "nrrd: the header has no 'type'";
  auto sample = SampleNamed(*typeName);
  if (!sample) return "nrrd: sample type " + Quoted(*typeName) + " is not supported";
  auto encoding = field("encoding");
  if (!encoding) return "nrrd: the header has no 'encoding'";
  if (*encoding != "raw") return "nrrd: encoding " + Quoted(*encoding) + " is not supported (raw only)";
  auto endian = field("endian");
  if (SizeOf(*sample) > 1 && endian != std::string_view("little"))
    return endian ? "nrrd: endian " + Quoted(*endian) + " is not supported (little only)"
                  : "nrrd: the header has no 'endian'";
  auto dimensionText = field("dimension");
  auto dimension = dimensionText ? internal::ParseInteger(*dimensionText) : std::nullopt;
  if (!dimension || *dimension < 1 || *dimension > 3) return "nrrd: 'dimension' must be 1, 2 or 3";
  const size_t axes = static_cast<size_t>(*dimension);
  auto sizesText = field("sizes");
  auto sizes = sizesText ? Numbers(*sizesText, axes) : std::nullopt;
  if (!sizes) return "nrrd: 'sizes' must hold " + std::to_string(axes) + " numbers";

  data::ScalarGrid& grid = layout.grid;
  int* counts = layout.counts;
  uint64_t total = 1;
  for (size_t axis = 0; axis < axes; ++axis) {
    double size = (*sizes)[axis];
    if (size < 1 || size > 1e6 || size != static_cast<int>(size))
      return "nrrd: bad size " + internal::FormatFloat(static_cast<float>(size)) + " in 'sizes'";
    counts[axis] = static_cast<int>(size);
    total *= static_cast<uint64_t>(counts[axis]);
  }
  layout.sample = *sample;
  layout.dataBytes = total * SizeOf(*sample);
  if (std::string error = DataSizeError(layout.dataBytes, rest.size() + dataElsewhere); !error.empty()) return error;

  if (auto spacingsText = field("spacings")) {
    auto spacings = Numbers(*spacingsText, axes);
    if (!spacings) return "nrrd: 'spacings' must hold " + std::to_string(axes) + " numbers";
    for (size_t axis = 0; axis < axes; ++axis) grid.spacing[static_cast<int>(axis)] = static_cast<float>((*spacings)[axis]);
  } else if (auto directionsText = field("space directions")) {
    auto directions = Vectors(*directionsText, axes, axes);
    if (!directions) return "nrrd: 'space directions' must hold " + std::to_string(axes) + " vectors";
    for (size_t axis = 0; axis < axes; ++axis)
      for (size_t component = 0; component < axes; ++component) {
        double value = (*directions)[axis][component];
        if (component == axis) grid.spacing[static_cast<int>(axis)] = static_cast<float>(value);
        else if (value != 0) return "nrrd: only axis-aligned 'space directions' are supported";
      }
  }
  if (auto originText = field("space origin")) {
    auto origin = Vectors(*originText, 1, axes);
    if (!origin) return "nrrd: 'space origin' must be one vector of " + std::to_string(axes) + " numbers";
    for (size_t axis = 0; axis < axes; ++axis) grid.origin[static_cast<int>(axis)] = static_cast<float>((*origin)[0][axis]);
  }
  for (int axis = 0; axis < 3; ++axis)
    if (!(grid.spacing[axis] > 0) || grid.spacing[axis] - grid.spacing[axis] != 0)
      return "nrrd: the spacing of axis " + std::to_string(axis) + " is not a positive number";

  return {};
}

}  // namespace

ParseResult<data::ScalarGrid> ParseNrrd(std::string_view bytes) {
  std::string_view rest = bytes;
  Layout layout;
  if (std::string error = ParseHeader(rest, 0, layout); !error.empty()) return Result::Failure(std::move(error));
  data::ScalarGrid& grid = layout.grid;
  grid.resize(layout.counts[0], layout.counts[1], layout.counts[2]);
  ConvertSamples(layout.sample, rest.data(), grid.samples.size(), grid.samples.data());
  return Result{std::move(grid), {}};
}

ParseResult<data::ScalarGrid> ReadNrrd(std::istream& in) {
  // The header is read line by line up to its blank line; the data then goes
  // from the file straight into the grid, with no copy of the file in memory.
  constexpr size_t kMaxHeaderBytes = size_t{16} << 20;
  std::string header, line;
  for (bool first = true; header.size() < kMaxHeaderBytes && std::getline(in, line); first = false) {
    header += line;
    header += '\n';
    if (!first && (line.empty() || line == "\r")) break;
  }
  if (in.bad()) return Result::Failure("nrrd: the file cannot be read");
  in.clear();
  const std::streamoff dataStart = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(dataStart);
  if (dataStart < 0 || end < dataStart || !in) return Result::Failure("nrrd: the file cannot be read");
  std::string_view rest = header;
  Layout layout;
  if (std::string error = ParseHeader(rest, static_cast<uint64_t>(end - dataStart), layout); !error.empty())
    return Result::Failure(std::move(error));

  data::ScalarGrid& grid = layout.grid;
  grid.resize(layout.counts[0], layout.counts[1], layout.counts[2]);
  const size_t sampleBytes = SizeOf(layout.sample);
  if (layout.sample == Sample::kFloat32) {
    in.read(reinterpret_cast<char*>(grid.samples.data()), static_cast<std::streamsize>(layout.dataBytes));
  } else {
    // Blocks small enough to stay in cache between reading and converting.
    constexpr size_t kBlockSamples = size_t{1} << 16;
    std::vector<char> block(kBlockSamples * sampleBytes);
    for (size_t done = 0; done < grid.samples.size() && in; done += kBlockSamples) {
      const size_t count = std::min(kBlockSamples, grid.samples.size() - done);
      in.read(block.data(), static_cast<std::streamsize>(count * sampleBytes));
      ConvertSamples(layout.sample, block.data(), count, grid.samples.data() + done);
    }
  }
  if (!in) return Result::Failure("nrrd: the file cannot be read");
  return Result{std::move(grid), {}};
}

std::string WriteNrrd(const data::ScalarGrid& grid) {
  using internal::FormatFloat;
  const data::Vec3& s = grid.spacing;
  const data::Vec3& o = grid.origin;
  std::string text = "NRRD0004\ntype: float\ndimension: 3\nsizes: " + std::to_string(grid.nx) + ' ' +
                     std::to_string(grid.ny) + ' ' + std::to_string(grid.nz) +
                     "\nspace dimension: 3\nspace directions: (" + FormatFloat(s.x) + ",0,0) (0," + FormatFloat(s.y) +
                     ",0) (0,0," + FormatFloat(s.z) + ")\nspace origin: (" + FormatFloat(o.x) + ',' + FormatFloat(o.y) +
                     ',' + FormatFloat(o.z) + ")\nendian: little\nencoding: raw\n\n";
  text.append(reinterpret_cast<const char*>(grid.samples.data()), grid.samples.size() * sizeof(float));
  return text;
}

}  // namespace Qorn::io
