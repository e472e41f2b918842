#include "tesk/io/nrrd_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/grid_placement.h"
#include "tesk/io/gzip_data.h"
#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

static_assert(std::endian::native == std::endian::little, "binary data is read by copying bytes");

using internal::Quoted;
using Result = ParseResult<data::ScalarGrid>;

// Beyond this a volume is refused before anything is allocated.
constexpr uint64_t kMaxSamples = uint64_t{1} << 31;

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
float Load(const char* raw) {
  T value;
  std::memcpy(&value, raw, sizeof value);
  return static_cast<float>(value);
}

float LoadSample(Sample sample, const char* raw) {
  switch (sample) {
    case Sample::kUint8: return Load<uint8_t>(raw);
    case Sample::kInt16: return Load<int16_t>(raw);
    case Sample::kUint16: return Load<uint16_t>(raw);
    case Sample::kInt32: return Load<int32_t>(raw);
    case Sample::kFloat32: return Load<float>(raw);
    case Sample::kFloat64: return Load<double>(raw);
  }
  return 0;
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

}  // namespace

ParseResult<data::ScalarGrid> ParseNrrd(std::string_view bytes) { return ParseNrrdFile(bytes, {}); }

ParseResult<data::ScalarGrid> ParseNrrdFile(std::string_view bytes, const std::string& headerPath) {
  std::string_view rest = bytes, line;
  if (!internal::NextLine(rest, line) || line.size() != 8 || line.substr(0, 7) != "NRRD000" || line[7] < '1' ||
      line[7] > '5')
    return Result::Failure("nrrd: the file does not start with a NRRD0001..NRRD0005 magic line");

  std::map<std::string, std::string_view> fields;
  while (true) {
    if (!internal::NextLine(rest, line)) {
      if (!headerPath.empty()) break;  // a detached header may end with the file
      return Result::Failure("nrrd: the header does not end with an empty line");
    }
    if (line.empty()) break;
    if (line.front() == '#') continue;
    size_t colon = line.find(": ");
    if (colon == std::string_view::npos) {
      if (line.find(":=") != std::string_view::npos) continue;  // key/value pairs carry no geometry
      return Result::Failure("nrrd: bad header line " + Quoted(line));
    }
    fields[std::string(line.substr(0, colon))] = internal::Trim(line.substr(colon + 2));
  }
  auto field = [&](const char* name) -> std::optional<std::string_view> {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };

  auto typeName = field("type");
  if (!typeName) return Result::Failure("nrrd: the header has no 'type'");
  auto sample = SampleNamed(*typeName);
  if (!sample) return Result::Failure("nrrd: sample type " + Quoted(*typeName) + " is not supported");
  auto encodingName = field("encoding");
  if (!encodingName) return Result::Failure("nrrd: the header has no 'encoding'");
  const std::string_view encoding = *encodingName;
  const bool gzip = encoding == "gzip" || encoding == "gz";
  const bool ascii = encoding == "ascii" || encoding == "text" || encoding == "txt";
  if (encoding != "raw" && !gzip && !ascii)
    return Result::Failure("nrrd: encoding " + Quoted(encoding) + " is not supported (raw, gzip or ascii)");
  auto endian = field("endian");
  if (SizeOf(*sample) > 1 && !ascii && endian != std::string_view("little") && endian != std::string_view("big"))
    return Result::Failure(endian ? "nrrd: endian " + Quoted(*endian) + " is not supported (little or big)"
                                  : "nrrd: the header has no 'endian'");
  const bool swap = endian == std::string_view("big") && !ascii;
  auto dimensionText = field("dimension");
  auto dimension = dimensionText ? internal::ParseInteger(*dimensionText) : std::nullopt;
  if (!dimension || *dimension < 1 || *dimension > 3) return Result::Failure("nrrd: 'dimension' must be 1, 2 or 3");
  const size_t axes = static_cast<size_t>(*dimension);
  auto sizesText = field("sizes");
  auto sizes = sizesText ? Numbers(*sizesText, axes) : std::nullopt;
  if (!sizes) return Result::Failure("nrrd: 'sizes' must hold " + std::to_string(axes) + " numbers");

  OrientedVolume volume;
  uint64_t total = 1;
  for (size_t axis = 0; axis < axes; ++axis) {
    double size = (*sizes)[axis];
    if (size < 1 || size > 1e6 || size != static_cast<int>(size))
      return Result::Failure("nrrd: bad size " + internal::FormatFloat(static_cast<float>(size)) + " in 'sizes'");
    volume.counts[axis] = static_cast<int>(size);
    total *= static_cast<uint64_t>(volume.counts[axis]);
  }
  if (total > kMaxSamples) return Result::Failure("nrrd: the volume has " + std::to_string(total) + " samples, more than this program reads");
  const uint64_t expected = total * SizeOf(*sample);

  // The samples' bytes: after the header, or in the data file it names.
  std::string detached;
  std::string_view body = rest;
  auto dataFile = field("data file");
  if (!dataFile) dataFile = field("datafile");
  if (dataFile) {
    if (headerPath.empty()) return Result::Failure("nrrd: the data is in a separate file, which needs the header's own path");
    if (dataFile->substr(0, 5) == "LIST" || dataFile->find('%') != std::string_view::npos)
      return Result::Failure("nrrd: data spread over several files is not supported");
    std::filesystem::path dataPath(*dataFile);
    if (dataPath.is_relative()) dataPath = std::filesystem::path(headerPath).parent_path() / dataPath;
    std::string error;
    if (!ReadWholeFile(dataPath.string(), detached, error)) return Result::Failure("nrrd: " + error);
    body = detached;
  }
  std::string inflated;
  if (gzip) {
    std::string error;
    if (!Gunzip(body, expected, inflated, error)) return Result::Failure("nrrd: " + error);
    body = inflated;
  }

  if (auto spacingsText = field("spacings")) {
    auto spacings = Numbers(*spacingsText, axes);
    if (!spacings) return Result::Failure("nrrd: 'spacings' must hold " + std::to_string(axes) + " numbers");
    for (size_t axis = 0; axis < axes; ++axis) {
      if (!((*spacings)[axis] > 0))
        return Result::Failure("nrrd: the spacing of axis " + std::to_string(axis) + " is not a positive number");
      volume.axes[axis][axis] = (*spacings)[axis];
    }
  }
  // LPS files (as medical tools write them) are turned into this program's
  // RAS world by negating x and y.
  const std::string_view space = field("space").value_or("");
  const bool lps = space == "left-posterior-superior" || space == "LPS";
  size_t spaceDimension = axes;
  if (auto text = field("space dimension")) {
    auto value = internal::ParseInteger(*text);
    if (!value || *value < 1 || *value > 3) return Result::Failure("nrrd: 'space dimension' must be 1, 2 or 3");
    spaceDimension = static_cast<size_t>(*value);
  } else if (!space.empty()) {
    spaceDimension = 3;
  }
  if (auto directionsText = field("space directions")) {
    auto directions = Vectors(*directionsText, axes, spaceDimension);
    if (!directions)
      return Result::Failure("nrrd: 'space directions' must hold " + std::to_string(axes) + " vectors of " +
                             std::to_string(spaceDimension) + " numbers");
    for (size_t axis = 0; axis < axes; ++axis)
      for (size_t w = 0; w < 3; ++w) volume.axes[axis][w] = w < spaceDimension ? (*directions)[axis][w] : 0.0;
  }
  if (auto originText = field("space origin")) {
    auto origin = Vectors(*originText, 1, spaceDimension);
    if (!origin) return Result::Failure("nrrd: 'space origin' must be one vector of " + std::to_string(spaceDimension) + " numbers");
    for (size_t w = 0; w < spaceDimension; ++w) volume.origin[w] = (*origin)[0][w];
  }
  if (lps)
    for (int w = 0; w < 2; ++w) {
      volume.origin[w] = -volume.origin[w];
      for (auto& direction : volume.axes) direction[w] = -direction[w];
    }

  if (ascii) {
    std::vector<std::string_view> words;
    std::string_view text = body, line;
    WorkTracker splitting(body.size(), "reading the values");
    while (internal::NextLine(text, line) && words.size() <= total) {
      splitting.reach(body.size() - text.size());
      for (std::string_view word : internal::SplitBlanks(line)) words.push_back(word);
    }
    if (words.size() != total)
      return Result::Failure("nrrd: the ascii data holds " + std::to_string(words.size()) + " values, the header's sizes need " +
                             std::to_string(total));
    volume.samples.resize(total);
    WorkTracker tracker(total, "reading the samples");
    for (size_t i = 0; i < total; ++i) {
      tracker.reach(i);
      auto value = internal::ParseDouble(words[i]);
      if (!value) return Result::Failure("nrrd: ascii value " + std::to_string(i) + " " + Quoted(words[i]) + " is not a number");
      volume.samples[i] = static_cast<float>(*value);
    }
  } else {
    if (body.size() < expected)
      return Result::Failure("nrrd: truncated data: the header's sizes need " + std::to_string(expected) +
                             " bytes, the file holds " + std::to_string(body.size()));
    if (body.size() > expected && !dataFile)
      return Result::Failure("nrrd: " + std::to_string(body.size() - expected) +
                             " bytes more data than the header's sizes describe");
    // A detached raw file may carry a head of its own: the samples are its last bytes.
    const char* data = body.data() + (body.size() - expected);
    volume.samples.resize(total);
    const size_t size = SizeOf(*sample);
    char raw[8];
    WorkTracker tracker(total, "reading the samples");
    for (size_t i = 0; i < total; ++i) {
      tracker.reach(i);
      std::memcpy(raw, data + i * size, size);
      if (swap) std::reverse(raw, raw + size);
      volume.samples[i] = LoadSample(*sample, raw);
    }
  }
  data::ScalarGrid grid;
  std::string error;
  if (!PlaceOnWorldAxes(volume, grid, error)) return Result::Failure("nrrd: " + error);
  for (int axis = 0; axis < 3; ++axis)
    if (!(grid.spacing[axis] > 0) || grid.spacing[axis] - grid.spacing[axis] != 0)
      return Result::Failure("nrrd: the spacing of axis " + std::to_string(axis) + " is not a positive number");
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
