/*
 * Reads NRRD volumes into a scalar grid, and writes grids back as NRRD. ReadNrrd takes the header
 * from the start of the source and collects its 'name: value' fields. It checks type, encoding,
 * endianness, dimension and sizes, and builds an oriented volume from spacings, space directions
 * and origin, turning LPS coordinates into RAS. The samples come from after the header or from a
 * detached data file, as ascii text, raw bytes or gzip. They are counted or measured before
 * GridPlacement allocates the grid and takes them in order. The field values are views into the
 * header buffer, which must stay alive while they are used. WriteNrrd writes a raw little-endian
 * NRRD0004 file with axis-aligned spacing.
 */
#include "tesk/io/nrrd_format.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/grid_placement.h"
#include "tesk/io/gzip_data.h"
#include "tesk/io/input_file.h"
#include "tesk/io/internal/text_samples.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/raw_samples.h"

namespace Qorn::io {
namespace {

// Raw samples are copied as they lie; big-endian data is swapped by the readers, and WriteNrrd can
// label its output 'little' only because the machine is.
static_assert(std::endian::native == std::endian::little, "binary data is read by copying bytes");

using internal::Quoted;
using Result = ParseResult<data::ScalarGrid>;

// Beyond this a volume is refused before anything is allocated.
constexpr uint64_t kMaxSamples = uint64_t{1} << 31;
// Samples are written this much at a time, so a big volume shows progress
// and can be stopped between pieces.
constexpr size_t kWritePiece = size_t{16} << 20;

using data::SampleType;

// Matches the header's type exactly, case-sensitively, against the spellings below; 64-bit
// integers and any other name give none, which ReadNrrd reports as unsupported.
std::optional<SampleType> SampleNamed(std::string_view name) {
  struct Entry {
    const char* name;
    SampleType sample;
  };
  static constexpr Entry kNames[] = {
      {"signed char", SampleType::kInt8},      {"int8", SampleType::kInt8},          {"int8_t", SampleType::kInt8},
      {"uchar", SampleType::kUint8},           {"unsigned char", SampleType::kUint8}, {"uint8", SampleType::kUint8},
      {"uint8_t", SampleType::kUint8},         {"short", SampleType::kInt16},        {"short int", SampleType::kInt16},
      {"signed short", SampleType::kInt16},    {"signed short int", SampleType::kInt16}, {"int16", SampleType::kInt16},
      {"int16_t", SampleType::kInt16},         {"ushort", SampleType::kUint16},      {"unsigned short", SampleType::kUint16},
      {"unsigned short int", SampleType::kUint16}, {"uint16", SampleType::kUint16},  {"uint16_t", SampleType::kUint16},
      {"int", SampleType::kInt32},             {"signed int", SampleType::kInt32},   {"int32", SampleType::kInt32},
      {"int32_t", SampleType::kInt32},         {"uint", SampleType::kUint32},        {"unsigned int", SampleType::kUint32},
      {"uint32", SampleType::kUint32},         {"uint32_t", SampleType::kUint32},    {"float", SampleType::kFloat},
      {"double", SampleType::kDouble}};
  for (const Entry& entry : kNames)
    if (name == entry.name) return entry.sample;
  return std::nullopt;
}

// The start of the source up to and including the blank line that ends a
// header: a file is read in growing pieces until one holds it, or whole.
std::string_view HeadOf(ByteSource& source, std::string& buffer, std::string& error) {
  // The prefix tried grows eightfold: 64 KiB, 512 KiB, 4 MiB and on. It stops at a read error,
  // once the whole file fits, or once a blank line appears; npos is the largest size_t, so min
  // picks whichever ending was found.
  for (std::size_t length = std::size_t{1} << 16;; length *= 8) {
    const std::string_view head = source.view(0, length, buffer, error);
    if (!error.empty() || head.size() >= source.size()) return head;
    const std::size_t end = std::min(head.find("\n\n"), head.find("\n\r\n"));
    if (end != std::string_view::npos) return head;
  }
}

// The name of a header's type, as the file's tools write it for a sample type.
const char* NameOf(SampleType type) {
  // Each name is one that SampleNamed accepts, so a written file reads back with the same type.
  switch (type) {
    case SampleType::kInt8: return "signed char";
    case SampleType::kUint8: return "unsigned char";
    case SampleType::kInt16: return "short";
    case SampleType::kUint16: return "unsigned short";
    case SampleType::kInt32: return "int";
    case SampleType::kUint32: return "unsigned int";
    case SampleType::kDouble: return "double";
    case SampleType::kFloat: break;
  }
  return "float";
}

// Gives exactly count numbers, all of them parsed, or none: '2 3 4' with count 3 gives {2, 3, 4},
// and '2 3' gives none.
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
    // Each word must be wrapped in parentheses and split on commas into exactly length numbers:
    // with length 3, '(1,0,0)' passes and '(1,0)' does not.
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
  // The count is checked after all the words, so both too few and too many vectors fail.
  if (vectors.size() != count) return std::nullopt;
  return vectors;
}

// How many values the text holds, counted line by line until it is known
// whether there are total: a line that goes beyond total is the last one counted.
uint64_t CountTextValues(std::string_view text, uint64_t total) {
  // Stopping once count passes total spares scanning a huge text that already has too many values:
  // with total 6 and four values per line, the second line brings the count to 8 and the loop
  // ends, returning 8, which still differs from 6.
  uint64_t count = 0;
  std::string_view rest = text, line;
  WorkTracker tracker(text.size(), "reading the values");
  while (count <= total && internal::NextLine(rest, line)) {
    tracker.reach(text.size() - rest.size());
    count += internal::SplitBlanks(line).size();
  }
  return count;
}

// Puts the text's values, as many as the grid has samples, in their places
// as samples of the grid's type, a piece at a time.
template <class T>
std::optional<std::string> PlaceTextValues(std::string_view text, std::string_view typeName, uint64_t total,
                                           GridPlacement& placement) {
  // Parsed values are buffered 65,536 at a time and handed to the placement, so the text never
  // needs a second, full-size array.
  constexpr size_t kPieceSamples = size_t{1} << 16;
  std::vector<T> piece;
  piece.reserve(static_cast<size_t>(std::min<uint64_t>(total, kPieceSamples)));
  auto flush = [&] {
    placement.put(std::as_bytes(std::span(piece)));
    piece.clear();
  };
  std::string_view rest = text, line;
  uint64_t index = 0;
  WorkTracker tracker(total, "reading the samples");
  // CountTextValues has already found exactly total values, so index never passes total here; the
  // index in a message is the value's place in the text.
  while (index < total && internal::NextLine(rest, line)) {
    for (std::string_view word : internal::SplitBlanks(line)) {
      tracker.reach(index);
      T value{};
      const internal::TextSampleFault fault = internal::ParseTextSample(word, value);
      if (fault != internal::TextSampleFault::kNone)
        return "nrrd: ascii value " + std::to_string(index) + " " + Quoted(word) + " " +
               internal::TextSampleProblem<T>(fault, typeName);
      piece.push_back(value);
      if (piece.size() == kPieceSamples) flush();
      ++index;
    }
  }
  // The last, partial piece goes out here; when total is a multiple of the piece, an empty one is
  // passed.
  flush();
  return std::nullopt;
}

Result ReadNrrd(ByteSource& source, const std::string& headerPath) {
  std::string headBuffer, readError;
  const std::string_view bytes = HeadOf(source, headBuffer, readError);
  if (!readError.empty()) return Result::Failure("nrrd: " + readError);
  std::string_view rest = bytes, line;
  // The magic line must be exactly eight characters, 'NRRD0001' through 'NRRD0005'.
  if (!internal::NextLine(rest, line) || line.size() != 8 || line.substr(0, 7) != "NRRD000" || line[7] < '1' ||
      line[7] > '5')
    return Result::Failure("nrrd: the file does not start with a NRRD0001..NRRD0005 magic line");

  // Field names map to trimmed values, and a name repeated later replaces the earlier value. The
  // values are views into the header bytes, so headBuffer must outlive them.
  std::map<std::string, std::string_view> fields;
  while (true) {
    if (!internal::NextLine(rest, line)) {
      if (!headerPath.empty()) break;  // a detached header may end with the file
      return Result::Failure("nrrd: the header does not end with an empty line");
    }
    if (line.empty()) break;
    // Comment lines are skipped.
    if (line.front() == '#') continue;
    // Fields are 'name: value', and a name may hold blanks, as 'space directions' does.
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
  // teem, whose reader takes any case, writes its text encoding as "ASCII".
  std::string encoding(*encodingName);
  // Encoding names are compared in lower case, so 'GZIP' is accepted as well; the spelling as
  // written is kept for the message.
  for (char& c : encoding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool gzip = encoding == "gzip" || encoding == "gz";
  const bool ascii = encoding == "ascii" || encoding == "text" || encoding == "txt";
  if (encoding != "raw" && !gzip && !ascii)
    return Result::Failure("nrrd: encoding " + Quoted(*encodingName) + " is not supported (raw, gzip or ascii)");
  auto endian = field("endian");
  // Byte order matters only for samples wider than one byte stored in binary; a uint8 volume or
  // ascii text needs no 'endian'.
  if (data::SizeOf(*sample) > 1 && !ascii && endian != std::string_view("little") && endian != std::string_view("big"))
    return Result::Failure(endian ? "nrrd: endian " + Quoted(*endian) + " is not supported (little or big)"
                                  : "nrrd: the header has no 'endian'");
  // Little-endian data matches the machine; only big-endian binary data is swapped.
  const bool swap = endian == std::string_view("big") && !ascii;
  auto dimensionText = field("dimension");
  auto dimension = dimensionText ? internal::ParseInteger(*dimensionText) : std::nullopt;
  if (!dimension || *dimension < 1 || *dimension > 3) return Result::Failure("nrrd: 'dimension' must be 1, 2 or 3");
  const size_t axes = static_cast<size_t>(*dimension);
  auto sizesText = field("sizes");
  // 'sizes' must give one number per axis.
  auto sizes = sizesText ? Numbers(*sizesText, axes) : std::nullopt;
  if (!sizes) return Result::Failure("nrrd: 'sizes' must hold " + std::to_string(axes) + " numbers");

  OrientedVolume volume;
  uint64_t total = 1;
  for (size_t axis = 0; axis < axes; ++axis) {
    double size = (*sizes)[axis];
    // Each size must be a whole number from 1 to 1,000,000, so three of them multiply to at most
    // 10^18 without overflowing total.
    if (size < 1 || size > 1e6 || size != static_cast<int>(size))
      return Result::Failure("nrrd: bad size " + internal::FormatFloat(static_cast<float>(size)) + " in 'sizes'");
    volume.counts[axis] = static_cast<int>(size);
    total *= static_cast<uint64_t>(volume.counts[axis]);
  }
  if (total > kMaxSamples) return Result::Failure("nrrd: the volume has " + std::to_string(total) + " samples, more than this program reads");
  const uint64_t expected = total * data::SizeOf(*sample);

  // The samples' bytes: after the header, or in the data file it names.
  ByteSource* body = &source;
  // Data after the header starts right after its blank line.
  uint64_t bodyStart = bytes.size() - rest.size();
  InputFile detachedFile;
  std::optional<ByteSource> detached;
  auto dataFile = field("data file");
  // Both spellings of the field are accepted.
  if (!dataFile) dataFile = field("datafile");
  if (dataFile) {
    // A relative data path is resolved against the header's directory, which a header parsed from
    // memory lacks.
    if (headerPath.empty()) return Result::Failure("nrrd: the data is in a separate file, which needs the header's own path");
    // A LIST of files, or a pattern holding '%', names several files, which this reader does not
    // take.
    if (dataFile->substr(0, 5) == "LIST" || dataFile->find('%') != std::string_view::npos)
      return Result::Failure("nrrd: data spread over several files is not supported");
    std::filesystem::path dataPath(*dataFile);
    if (dataPath.is_relative()) dataPath = std::filesystem::path(headerPath).parent_path() / dataPath;
    std::string error;
    if (!detachedFile.open(dataPath.string(), error)) return Result::Failure("nrrd: " + error);
    // detachedFile is declared before detached, so it outlives the ByteSource that reads it.
    body = &detached.emplace(detachedFile);
    bodyStart = 0;
  }
  const uint64_t bodySize = body->size() - bodyStart;

  if (auto spacingsText = field("spacings")) {
    auto spacings = Numbers(*spacingsText, axes);
    if (!spacings) return Result::Failure("nrrd: 'spacings' must hold " + std::to_string(axes) + " numbers");
    for (size_t axis = 0; axis < axes; ++axis) {
      // The negated test also refuses NaN. Spacings set only the diagonal; 'space directions',
      // read next, overwrites every axis when it is present.
      if (!((*spacings)[axis] > 0))
        return Result::Failure("nrrd: the spacing of axis " + std::to_string(axis) + " is not a positive number");
      volume.axes[axis][axis] = (*spacings)[axis];
    }
  }
  // LPS files (as medical tools write them) are turned into this program's
  // RAS world by negating x and y.
  const std::string_view space = field("space").value_or("");
  const bool lps = space == "left-posterior-superior" || space == "LPS";
  // Without 'space dimension', a named space implies 3; otherwise the axis count is used.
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
    // Only the components given are set; the others keep their default.
    for (size_t w = 0; w < spaceDimension; ++w) volume.origin[w] = (*origin)[0][w];
  }
  // For example, an origin of (10, 20, 30) becomes (-10, -20, 30), and each direction's x and y
  // are negated the same way.
  if (lps)
    for (int w = 0; w < 2; ++w) {
      volume.origin[w] = -volume.origin[w];
      for (auto& direction : volume.axes) direction[w] = -direction[w];
    }

  // The text's values are counted, and raw data measured, before the
  // samples' array is made.
  std::string error, textBuffer;
  std::string_view textBody;
  // Ascii text is viewed whole and its values are counted before allocation, so a wrong count
  // fails before the grid is built.
  if (ascii) {
    textBody = body->view(bodyStart, static_cast<size_t>(bodySize), textBuffer, error);
    if (!error.empty()) return Result::Failure("nrrd: " + error);
    const uint64_t values = CountTextValues(textBody, total);
    if (values != total)
      return Result::Failure("nrrd: the ascii data holds " + std::to_string(values) + " values, the header's sizes need " +
                             std::to_string(total));
  } else if (!gzip) {
    // Raw data after the header must match the expected size exactly, while a detached file may be
    // longer. Compressed data is measured only as it is inflated.
    if (bodySize < expected)
      return Result::Failure("nrrd: truncated data: the header's sizes need " + std::to_string(expected) +
                             " bytes, the file holds " + std::to_string(bodySize));
    if (bodySize > expected && !dataFile)
      return Result::Failure("nrrd: " + std::to_string(bodySize - expected) +
                             " bytes more data than the header's sizes describe");
  }
  // A volume whose axes the grid cannot take is still read: faults of its
  // data are reported before the axes'.
  std::string placementError;
  data::ScalarGrid grid;
  GridPlacement placement;
  placement.start(volume, *sample, grid, placementError);
  if (ascii) {
    // WithSampleType calls the lambda with a value of the sample's C++ type, which picks
    // PlaceTextValues' parser.
    const auto failure = data::WithSampleType(*sample, [&]<class T>(T) {
      return PlaceTextValues<T>(textBody, *typeName, total, placement);
    });
    if (failure) return Result::Failure(*failure);
  } else if (gzip) {
    // Inflation starts at the data's first byte, so the header is not part of the stream.
    GzipReader reader(*body, bodyStart);
    uint64_t produced = 0;
    const ReadPiece inflate = [&](std::span<std::byte> into, size_t& got, std::string& readError) {
      return reader.read(into, got, readError);
    };
    // finish is called after the samples are placed, so the rest of the compressed stream is
    // checked as well.
    if (!ReadPlacedSamples(placement, grid.samples, swap, inflate, produced, error) || !reader.finish(expected, error))
      return Result::Failure("nrrd: " + error);
    // A stream that ends early is a truncation, measured by the bytes inflated.
    if (produced < expected)
      return Result::Failure("nrrd: truncated data: the header's sizes need " + std::to_string(expected) +
                             " bytes, the file holds " + std::to_string(produced));
  } else {
    // A detached raw file may carry a head of its own: the samples are its last bytes.
    uint64_t next = bodyStart + (bodySize - expected), produced = 0;
    const ReadPiece readRaw = [&](std::span<std::byte> into, size_t& got, std::string& readError) {
      // Each request is filled whole from the raw bytes, which the size check above has shown are
      // there, so got equals the request.
      if (!body->readAt(next, into, readError)) return false;
      next += into.size();
      got = into.size();
      return true;
    };
    if (!ReadPlacedSamples(placement, grid.samples, swap, readRaw, produced, error)) return Result::Failure("nrrd: " + error);
  }
  if (!placementError.empty()) return Result::Failure("nrrd: " + placementError);
  // x - x is nonzero only for an infinite or NaN x, where it is NaN, so this test refuses spacings
  // that are not positive finite numbers once placed.
  for (int axis = 0; axis < 3; ++axis)
    if (!(grid.spacing[axis] > 0) || grid.spacing[axis] - grid.spacing[axis] != 0)
      return Result::Failure("nrrd: the spacing of axis " + std::to_string(axis) + " is not a positive number");
  return Result{std::move(grid), {}};
}

}  // namespace

// Parses bytes held in memory with no header path, so a detached data file is refused.
ParseResult<data::ScalarGrid> ParseNrrd(std::string_view bytes) { return ParseNrrdFile(bytes, {}); }

ParseResult<data::ScalarGrid> ParseNrrdFile(std::string_view bytes, const std::string& headerPath) {
  ByteSource source(bytes);
  return ReadNrrd(source, headerPath);
}

// The file's path lets a detached header find its data file.
ParseResult<data::ScalarGrid> LoadNrrdFile(InputFile& file) {
  ByteSource source(file);
  return ReadNrrd(source, file.path());
}

// Writes axes aligned with the world, with the spacing on the diagonal and no 'space' field, so
// reading the file back applies no LPS negation.
bool WriteNrrd(const data::ScalarGrid& grid, AtomicFile& file, std::string& error) {
  using internal::FormatFloat;
  const data::Vec3& s = grid.spacing;
  const data::Vec3& o = grid.origin;
  const std::string header = "NRRD0004\ntype: " + std::string(NameOf(grid.type())) + "\ndimension: 3\nsizes: " +
                             std::to_string(grid.nx) + ' ' + std::to_string(grid.ny) + ' ' + std::to_string(grid.nz) +
                             "\nspace dimension: 3\nspace directions: (" + FormatFloat(s.x) + ",0,0) (0," +
                             FormatFloat(s.y) + ",0) (0,0," + FormatFloat(s.z) + ")\nspace origin: (" + FormatFloat(o.x) +
                             ',' + FormatFloat(o.y) + ',' + FormatFloat(o.z) + ")\nendian: little\nencoding: raw\n\n";
  // The header goes first; a failed write leaves error set and returns false.
  if (!file.write(header, error)) return false;
  // The samples are written as they lie in memory, which the static_assert above makes
  // little-endian.
  const std::string_view samples(reinterpret_cast<const char*>(grid.samples.bytes()), grid.samples.byteSize());
  WorkTracker tracker(samples.size(), "writing the samples");
  // substr clamps the last piece, so 40 MiB of samples is written as 16, 16 and 8 MiB.
  for (size_t done = 0; done < samples.size(); done += kWritePiece) {
    tracker.check();
    const std::string_view piece = samples.substr(done, kWritePiece);
    if (!file.write(piece, error)) return false;
    tracker.advance(piece.size());
  }
  return true;
}

}  // namespace Qorn::io
