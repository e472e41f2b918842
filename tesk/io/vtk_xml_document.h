#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/data/data_array.h"
#include "tesk/data/vec3.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"
#include "tesk/io/vtk_xml_data_blocks.h"

namespace Qorn::io {

// A VTK XML file's structure and the way to its arrays' values. The XML is
// parsed from the text up to the appended data (that data may be binary);
// the appended data itself is read from the source only as arrays need it.
class VtkXmlDocument {
 public:
  // Where a head of the file (its start, perhaps all of it) stands.
  enum class HeadState { kComplete, kNeedsMore, kNeedsWholeFile };
  // Whether head, the first bytes of a file of fileSize bytes, holds all the
  // text the document needs: the whole file, or all before raw appended data.
  static HeadState Check(std::string_view head, std::uint64_t fileSize);

  // Parses head (see Check) whose appended data, if any, is in source.
  // Returns false with error set.
  bool open(std::string_view head, ByteSource& source, std::string& error);

  // The dataset element (ImageData, PolyData, ...) and its type name.
  pugi::xml_node dataset() const { return dataset_; }
  std::string_view datasetType() const { return datasetType_; }

  // The values of a DataArray element holding `tuples` tuples.
  ParseResult<data::DataArray> readArray(pugi::xml_node array, std::uint64_t tuples);
  // A points element's positions (its DataArray of three components).
  ParseResult<std::vector<data::Vec3>> readPoints(pugi::xml_node points, std::uint64_t count);
  // A DataArray of indices (connectivity, offsets, cell types): whole,
  // non-negative numbers that Index holds (uint32 for point ids, which keeps
  // a big mesh's connectivity at half the memory, or uint64).
  template <class Index>
  ParseResult<std::vector<Index>> readIndices(pugi::xml_node array, std::uint64_t count);

 private:
  std::string text_;  // the XML, parsed in place: the elements' text points into it
  pugi::xml_document xml_;
  pugi::xml_node dataset_;
  std::string_view datasetType_;
  VtkXmlEncoding encoding_;
  ByteSource* source_ = nullptr;
  bool hasAppended_ = false;
  bool appendedBase64_ = false;
  std::uint64_t appendedStart_ = 0;  // the byte after the '_' that opens appended data
  std::string_view appendedText_;    // base64 appended data, in the head
};

// A DataArray child of parent by its Name attribute; the first when name is empty.
pugi::xml_node DataArrayNamed(pugi::xml_node parent, std::string_view name);

// Parses a whole non-negative number attribute no larger than limit.
std::optional<std::uint64_t> CountAttribute(pugi::xml_node node, const char* name, std::uint64_t limit);

}  // namespace Qorn::io
