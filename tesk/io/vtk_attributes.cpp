/*
 * Reads the POINT_DATA and CELL_DATA sections of a legacy VTK file into the caller's VtkFields,
 * one DataArray per attribute, and reads past the blocks that hold nothing kept (LOOKUP_TABLE,
 * METADATA, string and unmatched FIELD arrays). ReadVtkSections drives a Section that names the
 * current keyword, its tuple count and the vector arrays go to; each attribute line is dispatched
 * through ReadAttribute to a reader that parses its head, then AddArray reads count × components
 * values with ReadVtkValues. The loop hands back the first keyword it does not own, so the dataset
 * reader resumes there. After the dataset is built, CheckVtkFieldCounts checks the declared
 * counts, ActivePointArray picks the scalar array and ShareVtkArrays turns the arrays into shared,
 * uniquely named ones.
 */
#include "tesk/io/internal/vtk_attributes.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "tesk/io/internal/text_scan.h"
#include "tesk/io/internal/vtk_values.h"

namespace Qorn::io::internal {
namespace {

// No attribute of the field has more; beyond it a line is taken as broken.
constexpr std::uint64_t kMaxComponents = 4096;

// Writers spell blanks and other bytes a name cannot hold as %XX.
std::string DecodedName(std::string_view name) {
  // A %XX is decoded only when two hex digits follow, so "a%20b" becomes "a b" (at i = 1, 3 < 5
  // and both digits parse, giving 2 × 16 + 0). A '%' followed by anything else is kept as written.
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (name[i] == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
      decoded += static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
      // Steps past the two digits; the loop's own ++i then moves past the '%' triple.
      i += 2;
    } else {
      decoded += name[i];
    }
  }
  return decoded;
}

// The words of the rest of the current line.
std::vector<std::string> LineWords(VtkCursor& cursor) {
  // Consumes the line, so whatever the caller reads next starts on the following line.
  const std::string line = cursor.line();
  std::vector<std::string> words;
  for (std::string_view word : SplitBlanks(line)) words.emplace_back(word);
  return words;
}

// One attribute section being read.
struct Section {
  std::string keyword;  // POINT_DATA or CELL_DATA
  std::uint64_t count = 0;
  // Points into fields.points or fields.cells, so arrays from repeated sections of one kind go to
  // the same list.
  std::vector<data::DataArray>* arrays = nullptr;
};

std::optional<std::string> AddArray(VtkCursor& cursor, Section& section, std::string_view name, std::string_view type,
                                    std::uint64_t components, const std::string& noun) {
  // The cap stops a broken components word from asking for huge reads. Zero is refused because an
  // array needs at least one value per tuple.
  if (components == 0 || components > kMaxComponents)
    return "vtk: " + section.keyword + " array " + Quoted(name) + " has " + std::to_string(components) + " components";
  data::DataArray array;
  array.name = DecodedName(name);
  array.components = static_cast<int>(components);
  // One tuple per point or cell of the section: with count 10 and 3 components, 30 values are
  // read.
  if (auto error = ReadVtkValues(cursor, type, section.count * components, noun, array.values)) return error;
  section.arrays->push_back(std::move(array));
  return std::nullopt;
}

std::string ValueNoun(std::string_view name) { return Quoted(name) + " value"; }

// SCALARS name type [components], then its LOOKUP_TABLE line.
std::optional<std::string> ReadScalars(VtkCursor& cursor, Section& section, VtkFields& fields) {
  const auto words = LineWords(cursor);
  if (words.size() < 2) return "vtk: bad SCALARS line";
  if (!VtkSampleType(words[1])) return "vtk: unknown scalar type " + Quoted(words[1]);
  // The components word may be left out, and then it is 1.
  const auto components = words.size() > 2 ? VtkCount(words[2]) : std::optional<std::uint64_t>(1);
  if (!components) return "vtk: bad SCALARS line";
  if (cursor.word() != "LOOKUP_TABLE") return "vtk: SCALARS lacks its LOOKUP_TABLE line";
  // The rest of the LOOKUP_TABLE line is discarded; the values start after it.
  cursor.line();
  // This is worked out before AddArray because the index it records is the one the new array gets,
  // size − 1 after the push. Only the first one-component POINT_DATA scalar counts, and one found
  // earlier is kept.
  const bool first = section.keyword == "POINT_DATA" && !fields.firstScalars && *components == 1;
  if (auto error = AddArray(cursor, section, words[0], words[1], *components, "scalar")) return error;
  if (first) fields.firstScalars = section.arrays->size() - 1;
  return std::nullopt;
}

// COLOR_SCALARS name components: bytes in binary files, 0..1 in text ones.
std::optional<std::string> ReadColorScalars(VtkCursor& cursor, Section& section) {
  const auto words = LineWords(cursor);
  // The line must hold exactly the name and the component count; anything else leaves components
  // empty.
  const auto components = words.size() == 2 ? VtkCount(words[1]) : std::nullopt;
  if (!components) return "vtk: bad COLOR_SCALARS line";
  return AddArray(cursor, section, words[0], cursor.binary() ? "unsigned_char" : "float", *components,
                  ValueNoun(words[0]));
}

// LOOKUP_TABLE name size: size colours of four channels, read past.
std::optional<std::string> SkipLookupTable(VtkCursor& cursor) {
  const auto words = LineWords(cursor);
  const auto size = words.size() == 2 ? VtkCount(words[1]) : std::nullopt;
  if (!size) return "vtk: bad LOOKUP_TABLE line";
  // Four channels per colour, so a table of size 256 skips 1024 values.
  return SkipVtkValues(cursor, cursor.binary() ? "unsigned_char" : "float", *size * 4, "LOOKUP_TABLE");
}

// VECTORS, NORMALS, TENSORS, TENSORS6, GLOBAL_IDS, PEDIGREE_IDS: name type,
// components fixed by the keyword; TEXTURE_COORDINATES: name components type.
std::optional<std::string> ReadFixedAttribute(VtkCursor& cursor, Section& section, const std::string& keyword) {
  const auto words = LineWords(cursor);
  if (keyword == "TEXTURE_COORDINATES") {
    const auto components = words.size() == 3 ? VtkCount(words[1]) : std::nullopt;
    if (!components) return "vtk: bad TEXTURE_COORDINATES line";
    return AddArray(cursor, section, words[0], words[2], *components, ValueNoun(words[0]));
  }
  // Past TEXTURE_COORDINATES the line must hold just the name and the type; the component count
  // comes from the keyword.
  if (words.size() != 2) return "vtk: bad " + keyword + " line";
  const std::uint64_t components = keyword == "TENSORS"        ? 9
                                   : keyword == "TENSORS6"     ? 6
                                   : keyword.ends_with("_IDS") ? 1
                                                               : 3;
  return AddArray(cursor, section, words[0], words[1], components, ValueNoun(words[0]));
}

bool IsStringType(std::string_view type) { return type == "string" || type == "utf8_string"; }

// Text strings stand one to a line; binary ones each behind a header whose
// top two bits say its size (11: one byte, 10: two, 01: four, 00: eight)
// and whose other bits give the string's length.
std::optional<std::string> SkipStrings(VtkCursor& cursor, std::uint64_t count) {
  const std::string truncated = "vtk: truncated FIELD strings";
  // Each string takes at least one byte, or one line in text, so a count larger than the bytes
  // left is refused before any loop.
  if (!VtkFits(cursor, count, 1)) return truncated;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!cursor.binary()) {
      if (cursor.remaining() == 0) return truncated;
      cursor.line();
      continue;
    }
    std::byte header[8];
    // The first byte alone tells how many header bytes follow.
    if (!cursor.readBlock(std::span(header, 1))) return truncated;
    const unsigned kind = std::to_integer<unsigned>(header[0]) >> 6;
    // Example: a first byte 0x85 has its top bits 10, so the header is two bytes; its length is
    // 0x05 shifted left by 8, ORed with the second byte.
    const std::size_t size = kind == 3 ? 1 : kind == 2 ? 2 : kind == 1 ? 4 : 8;
    if (!cursor.readBlock(std::span(header + 1, size - 1))) return truncated;
    std::uint64_t length = std::to_integer<unsigned>(header[0]) & 0x3fu;
    for (std::size_t b = 1; b < size; ++b) length = length << 8 | std::to_integer<unsigned>(header[b]);
    // Only the string's bytes are skipped; nothing is copied.
    if (!cursor.skip(length)) return truncated;
  }
  return std::nullopt;
}

// FIELD name arrays, then per array: name components tuples type, its
// values, perhaps METADATA. Arrays of another tuple count than the
// section's (and every array when there is no section) are read past, and
// so are strings, which no dataset here holds.
std::optional<std::string> ReadField(VtkCursor& cursor, Section* section) {
  const auto head = LineWords(cursor);
  const auto arrays = head.size() == 2 ? VtkCount(head[1]) : std::nullopt;
  if (!arrays) return "vtk: bad FIELD line";
  for (std::uint64_t i = 0; i < *arrays; ++i) {
    std::string name = cursor.word();
    // METADATA blocks may stand before an array's name; each is skipped and the next word read.
    while (name == "METADATA") {
      SkipVtkMetadata(cursor);
      name = cursor.word();
    }
    // A NULL_ARRAY still uses up one of the declared array slots.
    if (name == "NULL_ARRAY") continue;
    const auto words = LineWords(cursor);
    if (name.empty() || words.size() != 3) return "vtk: bad FIELD array line";
    const std::optional<std::uint64_t> componentCount = VtkCount(words[0]), tupleCount = VtkCount(words[1]);
    if (!componentCount || !tupleCount) return "vtk: bad FIELD array line";
    const std::uint64_t components = *componentCount, tuples = *tupleCount;
    if (IsStringType(words[2])) {
      if (auto error = SkipStrings(cursor, components * tuples)) return error;
    } else if (section && tuples == section->count) {
      if (auto error = AddArray(cursor, *section, name, words[2], components, ValueNoun(name))) return error;
    } else if (auto error = SkipVtkValues(cursor, words[2], components * tuples, "FIELD")) {
      return error;
    }
  }
  return std::nullopt;
}

bool IsFixedAttribute(std::string_view keyword) {
  return keyword == "VECTORS" || keyword == "NORMALS" || keyword == "TENSORS" || keyword == "TENSORS6" ||
         keyword == "TEXTURE_COORDINATES" || keyword == "GLOBAL_IDS" || keyword == "PEDIGREE_IDS";
}

std::optional<std::string> ReadAttribute(VtkCursor& cursor, const std::string& keyword, Section& section,
                                         VtkFields& fields) {
  // The dispatch order matches the checks in ReadVtkSections; anything not named above is taken as
  // one of the fixed attributes.
  if (keyword == "SCALARS") return ReadScalars(cursor, section, fields);
  if (keyword == "COLOR_SCALARS") return ReadColorScalars(cursor, section);
  if (keyword == "LOOKUP_TABLE") return SkipLookupTable(cursor);
  if (keyword == "FIELD") return ReadField(cursor, &section);
  return ReadFixedAttribute(cursor, section, keyword);
}

}  // namespace

void SkipVtkMetadata(VtkCursor& cursor) {
  // The rest of the METADATA line is read and discarded before the lines of the block.
  cursor.line();  // the rest of the METADATA line
  // The block ends at an empty line.
  while (cursor.remaining() > 0 && !Trim(cursor.line()).empty()) {
  }
}

// With no section, every numeric FIELD array is read past.
std::optional<std::string> SkipVtkField(VtkCursor& cursor) { return ReadField(cursor, nullptr); }

std::optional<std::string> ReadVtkSections(VtkCursor& cursor, std::string& keyword, VtkFields& fields) {
  std::optional<Section> section;
  // The keyword is read at the end of each pass, so the first pass uses the one the caller already
  // holds. The word that ends the loop is left in keyword for the caller.
  for (;; keyword = cursor.word()) {
    if (keyword == "POINT_DATA" || keyword == "CELL_DATA") {
      const bool points = keyword == "POINT_DATA";
      const auto count = VtkCount(cursor.word());
      if (!count) return "vtk: bad " + keyword + " line";
      std::optional<std::uint64_t>& declared = points ? fields.pointCount : fields.cellCount;
      // A second section of the same kind must repeat the count, since its arrays join the first
      // one's list.
      if (declared && *declared != *count) return "vtk: two " + keyword + " sections declare different counts";
      declared = *count;
      section = Section{keyword, *count, points ? &fields.points : &fields.cells};
    } else if (keyword == "METADATA") {
      SkipVtkMetadata(cursor);
    } else if (section && (keyword == "SCALARS" || keyword == "COLOR_SCALARS" || keyword == "LOOKUP_TABLE" ||
                           keyword == "FIELD" || IsFixedAttribute(keyword))) {
      if (auto error = ReadAttribute(cursor, keyword, *section, fields)) return error;
    } else {
      return std::nullopt;
    }
  }
}

std::optional<std::size_t> ActivePointArray(const VtkFields& fields) {
  // Without a marked SCALARS, the first one-component point array of any kind is used.
  if (fields.firstScalars) return fields.firstScalars;
  for (std::size_t i = 0; i < fields.points.size(); ++i)
    if (fields.points[i].components == 1) return i;
  return std::nullopt;
}

std::vector<data::SharedDataArray> ShareVtkArrays(std::vector<data::DataArray>& arrays) {
  std::vector<data::SharedDataArray> shared;
  for (data::DataArray& array : arrays) {
    // Names are made unique only against arrays already shared, so order is kept and index i still
    // names the same array afterwards.
    array.name = data::UniqueArrayName(array.name, shared);
    shared.push_back(std::make_shared<const data::DataArray>(std::move(array)));
  }
  // The moved-from entries are dropped, leaving the caller an empty vector.
  arrays.clear();
  return shared;
}

std::optional<std::string> CheckVtkFieldCounts(const VtkFields& fields, std::uint64_t points, std::uint64_t cells,
                                               const std::string& dataset) {
  // Only counts a section declared are checked; a missing section passes.
  if (fields.pointCount && *fields.pointCount != points)
    return "vtk: POINT_DATA declares " + std::to_string(*fields.pointCount) + " values but the " + dataset + " has " +
           std::to_string(points) + " points";
  if (fields.cellCount && *fields.cellCount != cells)
    return "vtk: CELL_DATA declares " + std::to_string(*fields.cellCount) + " values but the " + dataset + " has " +
           std::to_string(cells) + " cells";
  return std::nullopt;
}

}  // namespace Qorn::io::internal
