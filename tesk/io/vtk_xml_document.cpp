/*
 * Turns a VTK XML file's text into a parsed document and reads its DataArray elements into
 * samples, points and index lists. Check tells a caller how much of the file's start must be at
 * hand. open parses that text, cut just after the '_' of any appended data and closed with end
 * tags so it stays well-formed, and records the byte order, header width, compressor and where
 * appended data begins. readArray picks a decoder by the array's format and hands it that shared
 * encoding; readPoints and readIndices call readArray, then convert and check its values. open
 * must succeed before any read, and the head must outlive the document, since base64 appended data
 * is viewed in it.
 */
#include "tesk/io/vtk_xml_document.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

using internal::Quoted;

// The raw appended data starts after the '_' that follows the AppendedData
// tag; the text before it holds every other element.
struct AppendedPlace {
  // found is set once "<AppendedData" is seen; complete is set only once the '_' after its closing
  // '>' is also in the text, so a head cut before the marker cannot be used yet.
  bool found = false;
  bool complete = false;
  std::size_t tag = 0;     // where "<AppendedData" starts
  std::size_t marker = 0;  // where the '_' is
};
// Finds the first "<AppendedData", then the first '>' after it, then the first '_' after that.
// Each missing step leaves found or complete false and leaves the later fields unset.
AppendedPlace FindAppended(std::string_view head) {
  AppendedPlace place;
  place.tag = head.find("<AppendedData");
  if (place.tag == std::string_view::npos) return place;
  place.found = true;
  const std::size_t close = head.find('>', place.tag);
  if (close == std::string_view::npos) return place;
  place.marker = head.find('_', close);
  place.complete = place.marker != std::string_view::npos;
  return place;
}

// Looks for "base64" only between "<AppendedData" and its '>', so the word anywhere else in the
// file does not count. It is called only for a complete place, where that '>' exists.
bool IsBase64Tag(std::string_view head, const AppendedPlace& place) {
  const std::string_view tag = head.substr(place.tag, head.find('>', place.tag) - place.tag);
  return tag.find("base64") != std::string_view::npos;
}

// An empty name, as when the compressor attribute is absent, means the blocks are not compressed.
// Any other name not listed here is refused.
std::optional<VtkXmlCompressor> CompressorNamed(std::string_view name) {
  if (name.empty()) return VtkXmlCompressor::kNone;
  if (name == "vtkZLibDataCompressor") return VtkXmlCompressor::kZlib;
  if (name == "vtkLZ4DataCompressor") return VtkXmlCompressor::kLz4;
  if (name == "vtkLZMADataCompressor") return VtkXmlCompressor::kLzma;
  return std::nullopt;
}

template <class T>
using Result = ParseResult<T>;

}  // namespace

// Walks the DataArray children in document order and returns the first match. When none matches it
// returns a null node, which readIndices reports as a missing array.
pugi::xml_node DataArrayNamed(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node array : parent.children("DataArray"))
    if (name.empty() || name == array.attribute("Name").value()) return array;
  return {};
}

// The attribute's text is trimmed and parsed as a signed integer. A failed parse, a negative value
// or a value above limit gives none, so callers refuse bad and absent attributes alike.
std::optional<std::uint64_t> CountAttribute(pugi::xml_node node, const char* name, std::uint64_t limit) {
  const std::optional<long long> value = internal::ParseInteger(internal::Trim(node.attribute(name).value()));
  if (!value || *value < 0 || static_cast<std::uint64_t>(*value) > limit) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

VtkXmlDocument::HeadState VtkXmlDocument::Check(std::string_view head, std::uint64_t fileSize) {
  // A head that holds every byte of the file needs nothing more, whether or not it has appended
  // data.
  if (head.size() >= fileSize) return HeadState::kComplete;
  const AppendedPlace place = FindAppended(head);
  // Without the '_' marker the head may end inside XML still to be parsed, so the caller must read
  // further.
  if (!place.complete) return HeadState::kNeedsMore;
  // Base64 appended data is decoded from the head's own text, so the whole file must be in it. Raw
  // data is read from the source later, so the text before it is enough.
  return IsBase64Tag(head, place) ? HeadState::kNeedsWholeFile : HeadState::kComplete;
}

bool VtkXmlDocument::open(std::string_view head, ByteSource& source, std::string& error) {
  // Raw appended data is read through this source during later readArray calls, so the source must
  // outlive the document.
  source_ = &source;
  const AppendedPlace place = FindAppended(head);
  if (place.complete) {
    // The XML up to the data, closed as the file closes it.
    text_.reserve(place.marker + 32);
    text_.append(head.substr(0, place.marker)).append("</AppendedData></VTKFile>");
    hasAppended_ = true;
    // Offsets of appended arrays count from the byte after '_'. For base64 data that text is
    // viewed in head itself, which is why Check asks for the whole file in that case.
    appendedStart_ = place.marker + 1;
    appendedText_ = head.substr(appendedStart_);
  } else {
    // Without appended data the whole head is the XML.
    text_.assign(head);
  }
  // In place: the text is the one copy of the XML kept.
  const pugi::xml_parse_result parsed = xml_.load_buffer_inplace(text_.data(), text_.size());
  if (!parsed) {
    error = std::string("not an XML file: ") + parsed.description() + " at byte " + std::to_string(parsed.offset);
    return false;
  }
  const pugi::xml_node root = xml_.document_element();
  if (std::strcmp(root.name(), "VTKFile") != 0) {
    error = "the XML is not a VTK file: its root element is " + Quoted(root.name()) + ", not 'VTKFile'";
    return false;
  }
  // An absent attribute reads as an empty string and means little-endian, as "LittleEndian" does;
  // any other value is refused.
  const std::string_view order = root.attribute("byte_order").value();
  if (order != "" && order != "LittleEndian" && order != "BigEndian") {
    error = "unknown byte_order " + Quoted(order) + " (LittleEndian or BigEndian)";
    return false;
  }
  encoding_.bigEndian = order == "BigEndian";
  const std::string_view header = root.attribute("header_type").value();
  if (header != "" && header != "UInt32" && header != "UInt64") {
    error = "unknown header_type " + Quoted(header) + " (UInt32 or UInt64)";
    return false;
  }
  // An absent header_type leaves 32-bit header words.
  encoding_.header64 = header == "UInt64";
  const std::string_view compressor = root.attribute("compressor").value();
  const std::optional<VtkXmlCompressor> known = CompressorNamed(compressor);
  if (!known) {
    error = "unknown compressor " + Quoted(compressor) +
            " (vtkZLibDataCompressor, vtkLZ4DataCompressor or vtkLZMADataCompressor)";
    return false;
  }
  encoding_.compressor = *known;
  // Once AppendedData is present its encoding attribute is required; there is no default.
  if (hasAppended_) {
    const std::string_view appended = root.child("AppendedData").attribute("encoding").value();
    if (appended != "raw" && appended != "base64") {
      error = "unknown AppendedData encoding " + Quoted(appended) + " (raw or base64)";
      return false;
    }
    appendedBase64_ = appended == "base64";
  }
  // The type attribute names the dataset's element: type="PolyData" looks for a PolyData child of
  // the root. datasetType_ views the attribute's value inside text_.
  datasetType_ = root.attribute("type").value();
  dataset_ = root.child(root.attribute("type").value());
  if (datasetType_.empty() || !dataset_) {
    error = "the VTKFile names the dataset type " + Quoted(datasetType_) + " but holds no such element";
    return false;
  }
  return true;
}

// Decodes the array by its type and format into exactly tuples × components samples. Every failure
// message starts with the array's name, so callers need only add where the array sits.
ParseResult<data::DataArray> VtkXmlDocument::readArray(pugi::xml_node array, std::uint64_t tuples) {
  using ArrayResult = ParseResult<data::DataArray>;
  data::DataArray result;
  result.name = array.attribute("Name").value();
  const std::string prefix = "DataArray " + Quoted(result.name) + ": ";
  const std::string_view typeName = array.attribute("type").value();
  const std::optional<VtkXmlValueType> type = VtkXmlValueTypeNamed(typeName);
  if (!type)
    return ArrayResult::Failure(prefix + "the type " + Quoted(typeName) +
                                " is not a number type of VTK XML files (Int8 .. Int64, UInt8 .. UInt64, Float32, Float64)");
  std::optional<std::uint64_t> components{1};
  // An absent NumberOfComponents means one. A present one must parse to at most 65536 and, as
  // checked next, be above zero.
  if (array.attribute("NumberOfComponents")) components = CountAttribute(array, "NumberOfComponents", 1u << 16);
  if (!components || *components == 0) return ArrayResult::Failure(prefix + "bad NumberOfComponents");
  result.components = static_cast<int>(*components);
  // Caps the value count at 2^48 without overflowing the product. With 3 components, any tuple
  // count above 93,824,992,236,885 is refused before multiplying.
  if (tuples > (std::uint64_t{1} << 48) / *components) return ArrayResult::Failure(prefix + "too many values");
  const std::uint64_t count = tuples * *components;

  const std::string_view format = array.attribute("format").value();
  ParseResult<data::SampleArray> values;
  if (format == "ascii") {
    values = DecodeVtkXmlText(array.child_value(), *type, count);
  } else if (format == "binary") {
    values = DecodeVtkXmlBase64(array.child_value(), *type, count, encoding_);
  } else if (format == "appended") {
    // The offset counts from the byte after the '_' marker and must fit a signed 64-bit value; a
    // missing offset attribute is refused as a bad offset.
    const std::optional<std::uint64_t> offset =
        CountAttribute(array, "offset", std::numeric_limits<std::int64_t>::max());
    if (!hasAppended_) return ArrayResult::Failure(prefix + "names appended data, but the file has no AppendedData");
    if (!offset) return ArrayResult::Failure(prefix + "bad offset into the appended data");
    if (appendedBase64_) {
      // For base64 data the offset is a character position in the appended text, so offset 0
      // decodes from the first character after '_'. An offset equal to the text's size passes and
      // leaves an empty text for the decoder to judge.
      if (*offset > appendedText_.size()) return ArrayResult::Failure(prefix + "its offset lies beyond the appended data");
      values = DecodeVtkXmlBase64(appendedText_.substr(*offset), *type, count, encoding_);
    } else {
      // For raw data the offset is in bytes, so the array starts appendedStart_ + offset bytes
      // into the file.
      if (*offset > source_->size() - appendedStart_)
        return ArrayResult::Failure(prefix + "its offset lies beyond the appended data");
      values = DecodeVtkXmlRaw(*source_, appendedStart_ + *offset, *type, count, encoding_);
    }
  } else {
    return ArrayResult::Failure(prefix + "unknown format " + Quoted(format) + " (ascii, binary or appended)");
  }
  // Decoder messages get the same array prefix.
  if (!values.ok()) return ArrayResult::Failure(prefix + values.error);
  result.values = std::move(values.value);
  return ArrayResult{std::move(result), {}};
}

ParseResult<std::vector<data::Vec3>> VtkXmlDocument::readPoints(pugi::xml_node points, std::uint64_t count) {
  using PointsResult = ParseResult<std::vector<data::Vec3>>;
  // Only the first DataArray is read, whatever its name.
  const pugi::xml_node node = DataArrayNamed(points, "");
  if (!node) return PointsResult::Failure("the Points hold no DataArray");
  ParseResult<data::DataArray> array = readArray(node, count);
  if (!array.ok()) return PointsResult::Failure("Points " + array.error);
  if (array.value.components != 3)
    return PointsResult::Failure("the Points have " + std::to_string(array.value.components) + " components, not 3");
  // positions has count entries and the array was decoded to count × 3 samples, so index 3 * i + 2
  // stays in range.
  std::vector<data::Vec3> positions(count);
  // WithSamples calls the lambda with the samples in their stored type, so every number type
  // converts to float the same way.
  data::WithSamples(std::as_const(array.value.values), [&]<class T>(std::span<const T> values) {
    for (std::size_t i = 0; i < positions.size(); ++i)
      positions[i] = {static_cast<float>(values[3 * i]), static_cast<float>(values[3 * i + 1]),
                      static_cast<float>(values[3 * i + 2])};
  });
  // Checked on the converted floats, so NaN and infinite positions are refused.
  for (const data::Vec3& p : positions)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return PointsResult::Failure("a point's position is not a finite float");
  return PointsResult{std::move(positions), {}};
}

template <class Index>
ParseResult<std::vector<Index>> VtkXmlDocument::readIndices(pugi::xml_node array, std::uint64_t count) {
  using IndexResult = ParseResult<std::vector<Index>>;
  // The largest value accepted is 2^53, beyond which doubles no longer hold every whole number, or
  // Index's maximum if that is smaller. That gives 4294967295 for uint32 and 2^53 for uint64.
  const double most = std::min(9007199254740992.0, static_cast<double>(std::numeric_limits<Index>::max()));
  if (!array) return IndexResult::Failure("lacks its connectivity, offsets or types array");
  ParseResult<data::DataArray> read = readArray(array, count);
  if (!read.ok()) return IndexResult::Failure(read.error);
  if (read.value.components != 1)
    return IndexResult::Failure("DataArray " + Quoted(read.value.name) + " has more than one component");
  std::vector<Index> indices(count);
  const bool whole = data::WithSamples(std::as_const(read.value.values), [&]<class T>(std::span<const T> values) {
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const double value = static_cast<double>(values[i]);
      // !(value >= 0) also catches NaN. For uint32, the values -1, 2.5 and 4294967296 are all
      // refused. The first bad value ends the loop, and the lambda's false becomes whole.
      if (!(value >= 0) || value != std::floor(value) || value > most) return false;
      indices[i] = static_cast<Index>(value);
    }
    return true;
  });
  if (!whole) return IndexResult::Failure("DataArray " + Quoted(read.value.name) + " holds a value that is not an index");
  return IndexResult{std::move(indices), {}};
}

// The template is defined in this file, so callers can use only the Index types instantiated here.
template ParseResult<std::vector<std::uint32_t>> VtkXmlDocument::readIndices(pugi::xml_node, std::uint64_t);
template ParseResult<std::vector<std::uint64_t>> VtkXmlDocument::readIndices(pugi::xml_node, std::uint64_t);

}  // namespace Qorn::io
