/*
 * Works out how the bare samples of a raw volume lie, from two sources in turn: a file stem of the
 * form NAME_XxYxZ_TYPE[_scalarN], split on underscores and read from the right by LayoutNamed, and
 * then the key: value lines of the text beside the file, which ReadText lays over whatever the
 * name gave. RawVolumeLayoutOf joins the two, fails unless counts and type are both known, and
 * shifts the origin by a six-number extent's first indices once every line is read.
 * RawVolumeLayoutFault is the bound each reader checks before allocating, and RawVolumeSampleBytes
 * relies on it having passed.
 */
#include "tesk/io/raw_volume_layout.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

using data::SampleType;
using internal::Quoted;
using Result = ParseResult<RawVolumeLayout>;

// Beyond this many samples a layout is refused before anything is allocated.
constexpr std::uint64_t kMostSamples = std::uint64_t{1} << 31;

// Each char goes through unsigned char because std::tolower takes only values an unsigned char can
// hold (or EOF), and bytes above 127 would otherwise be negative.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// One spelling of a sample type; the two tables below hold these in lowercase, and words are
// lowercased before they are matched.
struct TypeName {
  const char* name;
  SampleType type;
};

// The TYPE part of a file's name.
constexpr TypeName kNameTypes[] = {
    {"uint8", SampleType::kUint8},   {"int8", SampleType::kInt8},   {"uint16", SampleType::kUint16},
    {"int16", SampleType::kInt16},   {"uint32", SampleType::kUint32}, {"int32", SampleType::kInt32},
    {"float32", SampleType::kFloat}, {"float64", SampleType::kDouble}};

// The C type names, as VTK calls its types, that the text beside a file uses.
constexpr TypeName kTextTypes[] = {
    {"unsigned char", SampleType::kUint8},   {"char", SampleType::kInt8},   {"signed char", SampleType::kInt8},
    {"unsigned short", SampleType::kUint16}, {"short", SampleType::kInt16}, {"unsigned int", SampleType::kUint32},
    {"int", SampleType::kInt32},             {"float", SampleType::kFloat}, {"double", SampleType::kDouble}};

// Matches name against one table ignoring case, so "UInt16" lowercases to "uint16" and matches;
// the first equal entry wins, and nullopt comes back when none is equal, an empty name included.
template <std::size_t N>
std::optional<SampleType> TypeIn(const TypeName (&names)[N], std::string_view name) {
  const std::string lower = Lower(name);
  for (const TypeName& entry : names)
    if (lower == entry.name) return entry.type;
  return std::nullopt;
}

// The C names are tried first, then the stem's TYPE words, so "Data Scalar Type: float32" is read
// as well as "float"; "char" alone means a signed 8-bit sample.
std::optional<SampleType> TextType(std::string_view name) {
  if (auto type = TypeIn(kTextTypes, name)) return type;
  return TypeIn(kNameTypes, name);
}

// Only unsigned decimal digits pass: a sign, a blank or an empty word fails, so a name part like
// "+256" or "" is no count.
bool AllDigits(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// The words of "256x256x256", "1 1 1" or "1.0, 2, 0.5".
std::vector<std::string_view> NumberWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Runs one past the end so the last word is flushed; each 'x', 'X', comma or blank ends a word
  // and runs of them give no empty words, so "1.0, 2, 0.5" gives "1.0", "2" and "0.5".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool separator = i == text.size() || text[i] == 'x' || text[i] == 'X' || text[i] == ',' ||
                           internal::IsBlank(text[i]);
    if (!separator) continue;
    if (i > start) words.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

// One unreadable word refuses the whole text; text with no words gives an empty list, which the
// extent's size check then refuses.
std::optional<std::vector<long long>> Integers(std::string_view text) {
  std::vector<long long> integers;
  for (std::string_view word : NumberWords(text)) {
    const auto integer = internal::ParseInteger(word);
    if (!integer) return std::nullopt;
    integers.push_back(*integer);
  }
  return integers;
}

// Exactly three words, each a number: "1x1x1" and "1, 1, 1" both give {1, 1, 1}, while a fourth
// word or an unreadable one gives nullopt.
std::optional<std::array<double, 3>> ThreeNumbers(std::string_view text) {
  const std::vector<std::string_view> words = NumberWords(text);
  if (words.size() != 3) return std::nullopt;
  std::array<double, 3> numbers{};
  for (int axis = 0; axis < 3; ++axis) {
    const auto number = internal::ParseDouble(words[axis]);
    if (!number) return std::nullopt;
    numbers[axis] = *number;
  }
  return numbers;
}

// The pieces between separators, untrimmed: a name's parts hold no blanks.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  // Empty pieces are kept and at least one piece is always returned: "a__b" gives "a", "", "b",
  // and text without the separator gives itself. Each piece views text, so it lives only as long
  // as text does.
  for (std::size_t end = text.find(separator);; end = text.find(separator)) {
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

// A count an axis may have; the layout's whole count is bounded later.
bool IsCount(long long value) { return value >= 1 && value <= INT32_MAX; }

// "256x256x256": three counts of at least 1.
std::optional<std::array<int, 3>> CountsNamed(std::string_view word) {
  // Only lowercase 'x' splits here: "256x128x64" gives {256, 128, 64}, while "256x128", "256xx64"
  // and "0x8x8" give nullopt, the empty field failing AllDigits and the zero failing IsCount,
  // whose upper bound keeps the cast to int exact.
  const std::vector<std::string_view> fields = SplitAt(word, 'x');
  if (fields.size() != 3) return std::nullopt;
  std::array<int, 3> counts{};
  for (int axis = 0; axis < 3; ++axis) {
    const auto count = AllDigits(fields[axis]) ? internal::ParseInteger(fields[axis]) : std::nullopt;
    if (!count || !IsCount(*count)) return std::nullopt;
    counts[axis] = static_cast<int>(*count);
  }
  return counts;
}

// NAME_XxYxZ_TYPE or NAME_XxYxZ_TYPE_scalarN, read from the right so that NAME may hold underscores.
std::optional<RawVolumeLayout> LayoutNamed(std::string_view stem) {
  std::vector<std::string_view> parts = SplitAt(stem, '_');
  RawVolumeLayout layout;
  // For the stem "my_head_256x128x64_uint16_scalar3" the parts are my, head, 256x128x64, uint16,
  // scalar3; with at least four parts, a last part starting with "scalar" in any case gives the
  // component count and is dropped.
  if (parts.size() >= 4 && Lower(parts.back()).rfind("scalar", 0) == 0) {
    // The six letters of "scalar" are skipped; the rest must be digits from 1 to
    // kMostRawComponents, so a bare "scalar" or "scalar0" refuses the whole name.
    const std::string_view count = parts.back().substr(6);
    const auto components = AllDigits(count) ? internal::ParseInteger(count) : std::nullopt;
    if (!components || *components < 1 || *components > kMostRawComponents) return std::nullopt;
    layout.components = static_cast<int>(*components);
    parts.pop_back();
  }
  if (parts.size() < 3) return std::nullopt;
  const auto type = TypeIn(kNameTypes, parts.back());
  if (!type) return std::nullopt;
  layout.type = *type;
  const auto counts = CountsNamed(parts[parts.size() - 2]);
  if (!counts) return std::nullopt;
  layout.counts = *counts;
  // Parts view stem, so the distance between pointers is the length before the counts: "my_head_"
  // is 8, so the name is "my_head", underscores kept. Below 2 means nothing precedes the
  // underscore, and the stem is refused.
  const std::size_t nameLength = parts[parts.size() - 2].data() - stem.data();
  if (nameLength < 2) return std::nullopt;
  layout.name = std::string(stem.substr(0, nameLength - 1));
  return layout;
}

// What the text's lines say, over what layout holds already. extentStart
// receives the first index of a six-number extent.
std::string ReadText(std::string_view text, RawVolumeLayout& layout, bool& countsKnown, bool& typeKnown,
                     std::array<long long, 3>& extentStart) {
  std::string_view rest = text, line;
  // Lines without a colon and unknown keys are passed over, a known key seen again overwrites the
  // earlier value, and the first bad line ends the reading with its message.
  while (internal::NextLine(rest, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = Lower(internal::Trim(line.substr(0, colon)));
    const std::string_view value = internal::Trim(line.substr(colon + 1));
    const std::string bad = "raw: the text beside the file has a bad line " + Quoted(line) + ": ";
    if (key == "data scalar type") {
      const auto type = TextType(value);
      if (!type) return bad + "the type is none of char, unsigned char, short, unsigned short, int, unsigned int, float, double";
      layout.type = *type;
      typeKnown = true;
    } else if (key == "data byte order") {
      std::string order = Lower(value);
      // Blanks are dropped so "little Endian", "Little Endian" and "littleendian" all compare
      // equal.
      std::erase_if(order, [](char c) { return internal::IsBlank(c); });
      if (order != "littleendian" && order != "bigendian") return bad + "the byte order is neither little Endian nor big Endian";
      layout.bigEndian = order == "bigendian";
    } else if (key == "data spacing") {
      const auto spacing = ThreeNumbers(value);
      // Written as !(x > 0) so that a NaN fails the test as well as zero and negatives.
      if (!spacing || !((*spacing)[0] > 0 && (*spacing)[1] > 0 && (*spacing)[2] > 0))
        return bad + "the spacing must be three positive numbers";
      layout.spacing = *spacing;
    } else if (key == "data origin") {
      const auto origin = ThreeNumbers(value);
      if (!origin) return bad + "the origin must be three numbers";
      layout.origin = *origin;
    } else if (key == "data extent") {
      const auto integers = Integers(value);
      if (!integers || (integers->size() != 3 && integers->size() != 6))
        return bad + "the extent must be three counts or six indices";
      const std::string beyond = bad + "an axis holds no samples, or more than this program reads";
      // Bounded first, so that no count below can overflow.
      const long long bound = static_cast<long long>(kMostSamples);
      // With each integer inside plus or minus 2^31, last - first + 1 stays far inside a long long
      // before IsCount checks it.
      for (long long integer : *integers)
        if (integer < -bound || integer > bound) return beyond;
      for (int axis = 0; axis < 3; ++axis) {
        const bool pairs = integers->size() == 6;
        const long long first = pairs ? (*integers)[2 * axis] : 0;
        // Three numbers are counts starting at index 0; six are inclusive index pairs, so "0 255
        // 10 20 -5 5" gives counts 256, 11, 11 and starts 0, 10, -5.
        const long long last = pairs ? (*integers)[2 * axis + 1] : (*integers)[axis] - 1;
        if (!IsCount(last - first + 1)) return beyond;
        layout.counts[axis] = static_cast<int>(last - first + 1);
        extentStart[axis] = first;
      }
      countsKnown = true;
    } else if (key == "number of scalar components") {
      const auto components = internal::ParseInteger(value);
      if (!components || *components < 1 || *components > kMostRawComponents)
        return bad + "the components must be a count from 1 to " + std::to_string(kMostRawComponents);
      layout.components = static_cast<int>(*components);
    }
  }
  // The empty string means every known line was taken.
  return {};
}

}  // namespace

// Components are checked first, then each axis multiplies the running count and stops once it
// passes kMostSamples; since the count before each step is at most 2^31 and a count at most
// INT32_MAX, the 64-bit product cannot overflow.
std::string RawVolumeLayoutFault(const RawVolumeLayout& layout) {
  std::uint64_t samples = static_cast<std::uint64_t>(layout.components);
  if (layout.components < 1 || layout.components > kMostRawComponents)
    return "the components must be a count from 1 to " + std::to_string(kMostRawComponents);
  for (int axis = 0; axis < 3; ++axis) {
    if (layout.counts[axis] < 1) return "every dimension must be at least 1";
    samples *= static_cast<std::uint64_t>(layout.counts[axis]);
    if (samples > kMostSamples)
      return "the volume has more than " + std::to_string(kMostSamples) + " samples, more than this program reads";
    // Grids place their samples in floats: what a float cannot hold is refused.
    const auto spacing = static_cast<float>(layout.spacing[axis]);
    // As floats, a spacing of 1e300 becomes infinite and one of 1e-50 becomes 0, so both are
    // refused here, as is NaN.
    if (!(spacing > 0) || !std::isfinite(spacing)) return "every spacing must be a positive number";
    if (!std::isfinite(static_cast<float>(layout.origin[axis]))) return "the origin must be finite";
  }
  return {};
}

// For a fault-free layout this is at most 2^31 samples of at most 8 bytes each, so the product
// stays below 2^35.
std::uint64_t RawVolumeSampleBytes(const RawVolumeLayout& layout) {
  return static_cast<std::uint64_t>(layout.counts[0]) * static_cast<std::uint64_t>(layout.counts[1]) *
         static_cast<std::uint64_t>(layout.counts[2]) * static_cast<std::uint64_t>(layout.components) *
         data::SizeOf(layout.type);
}

// "/data/ct.raw" gives "ct" and "/data/head_8x8x8_uint8.raw" gives "head"; a path with no stem
// gives "Scalars".
std::string RawVolumeFieldName(std::string_view fileName) {
  const std::string stem = std::filesystem::path(fileName).stem().string();
  if (const std::optional<RawVolumeLayout> named = LayoutNamed(stem)) return named->name;
  return stem.empty() ? "Scalars" : stem;
}

ParseResult<RawVolumeLayout> RawVolumeLayoutOf(std::string_view fileName, std::optional<std::string_view> text) {
  const std::optional<RawVolumeLayout> named = LayoutNamed(std::filesystem::path(fileName).stem().string());
  RawVolumeLayout layout = named.value_or(RawVolumeLayout{});
  if (!named) layout.name = RawVolumeFieldName(fileName);
  // The layout starts from the name's or from the defaults (little endian, spacing 1, origin 0,
  // one component); counts and type count as known only when the name gave them, so otherwise the
  // text must give both.
  bool countsKnown = named.has_value(), typeKnown = named.has_value();
  std::array<long long, 3> extentStart{0, 0, 0};
  if (text) {
    std::string fault = ReadText(*text, layout, countsKnown, typeKnown, extentStart);
    if (!fault.empty()) return Result::Failure(std::move(fault));
  }
  if (!countsKnown || !typeKnown)
    return Result::Failure(std::string("raw: the layout of the samples cannot be told: ") +
                           (text ? "the text beside the file gives no 'Data Extent' or no 'Data Scalar Type'"
                                 : "the name is not NAME_XxYxZ_TYPE.raw and no text lies beside the file") +
                           "; read it with a Files/RawVolume object, whose FileName, Dimensions, SampleType, "
                           "ByteOrder, Components, Spacing, Origin and HeaderBytes say how its samples lie");
  // Done after every line so the final spacing is used whatever the line order: a start of 10,
  // spacing 0.5 and origin 2 give an origin of 7.
  for (int axis = 0; axis < 3; ++axis)
    layout.origin[axis] += static_cast<double>(extentStart[axis]) * layout.spacing[axis];
  return Result{std::move(layout), {}};
}

}  // namespace Qorn::io
