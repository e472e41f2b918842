/*
 * Parses a ParaView .pvd file with pugixml into PvdEntry values, checking each DataSet's file,
 * timestep and part. It stops at the first bad entry, then stable-sorts by time.
 */
#include "tesk/io/pvd_collection.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {

ParseResult<std::vector<PvdEntry>> ParsePvdCollection(std::string_view bytes) {
  using Result = ParseResult<std::vector<PvdEntry>>;
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_buffer(bytes.data(), bytes.size());
  // Reports pugixml's description and the byte offset where reading failed.
  if (!parsed)
    return Result::Failure(std::string("pvd: not an XML file: ") + parsed.description() + " at byte " +
                           std::to_string(parsed.offset));
  const pugi::xml_node root = xml.document_element();
  const pugi::xml_node collection = root.child("Collection");
  if (std::strcmp(root.name(), "VTKFile") != 0 || !collection)
    return Result::Failure("pvd: the XML is not a VTKFile holding a Collection");
  std::vector<PvdEntry> entries;
  for (pugi::xml_node dataSet : collection.children("DataSet")) {
    // The index counts entries accepted so far, which equals the DataSet's position, since any bad
    // entry returns at once.
    const std::string where = "pvd: DataSet " + std::to_string(entries.size()) + ": ";
    PvdEntry entry;
    entry.file = dataSet.attribute("file").value();
    if (entry.file.empty()) return Result::Failure(where + "it names no file");
    // Without a timestep the time stays 0, and such entries sort first.
    if (dataSet.attribute("timestep")) {
      const auto time = internal::ParseDouble(internal::Trim(dataSet.attribute("timestep").value()));
      if (!time || !std::isfinite(*time)) return Result::Failure(where + "bad timestep");
      entry.time = *time;
    }
    if (dataSet.attribute("part")) {
      const auto part = internal::ParseInteger(internal::Trim(dataSet.attribute("part").value()));
      // The bound keeps the cast to int in range.
      if (!part || *part < 0 || *part > 1000000) return Result::Failure(where + "bad part");
      entry.part = static_cast<int>(*part);
    }
    entries.push_back(std::move(entry));
  }
  // stable_sort keeps file order among entries of equal time.
  std::stable_sort(entries.begin(), entries.end(), [](const PvdEntry& a, const PvdEntry& b) { return a.time < b.time; });
  return Result{std::move(entries), {}};
}

}  // namespace Qorn::io
