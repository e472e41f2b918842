/*
 * Frames journal records and reads them back. FrameRecord writes a header line with the kind,
 * payload length and CRC-32 ahead of the payload. ParseRecords walks the bytes one header at a
 * time, checking each with ParseHeader and Crc32, and stops at the first record that fails.
 * Crc32's lookup table is built once, on its first call.
 */
#include "server/journal/journal_records.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace tesk::server {
namespace {

constexpr std::string_view kRecordPrefix = "# tesk-journal record ";
// A header longer than this is not one: "changes", twenty digits, eight hex digits.
constexpr size_t kLongestHeader = 80;

// Each entry is the CRC of one byte value after eight shift-and-xor steps, so Crc32 handles a
// whole byte per lookup.
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Any kind but Scene is written as "changes"; ParseHeader accepts exactly these two names.
std::string_view KindName(RecordKind kind) { return kind == RecordKind::Scene ? "scene" : "changes"; }

// Reads "<kind> <length> <crc>" from a header line; false when it is not one.
bool ParseHeader(std::string_view fields, RecordKind& kind, size_t& length, uint32_t& crc) {
  const size_t first_space = fields.find(' ');
  if (first_space == std::string_view::npos) return false;
  const std::string_view kind_name = fields.substr(0, first_space);
  if (kind_name == "scene") {
    kind = RecordKind::Scene;
  } else if (kind_name == "changes") {
    kind = RecordKind::Changes;
  } else {
    return false;
  }
  const char* end = fields.data() + fields.size();
  // from_chars accepts digits only, so a sign or an empty length fails, and exactly one space must
  // separate the length from the CRC.
  auto [after_length, length_error] = std::from_chars(fields.data() + first_space + 1, end, length);
  if (length_error != std::errc() || after_length == end || *after_length != ' ') return false;
  // The hex CRC must run to the end of the header: trailing text rejects the line, and a value
  // over 32 bits fails with a range error.
  auto [after_crc, crc_error] = std::from_chars(after_length + 1, end, crc, 16);
  return crc_error == std::errc() && after_crc == end;
}

}  // namespace

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> kTable = MakeCrcTable();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string FrameRecord(const JournalRecord& record) {
  char crc[9];
  // %08x pads to eight hex digits; crc[9] holds them plus the terminator.
  std::snprintf(crc, sizeof crc, "%08x", Crc32(record.script));
  std::string framed(kRecordPrefix);
  framed += KindName(record.kind);
  framed += ' ' + std::to_string(record.script.size()) + ' ' + crc + '\n';
  framed += record.script;
  return framed;
}

ReadRecords ParseRecords(std::string_view bytes) {
  ReadRecords read;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const std::string_view rest = bytes.substr(pos);
    const size_t header_end = rest.find('\n');
    RecordKind kind;
    size_t length = 0;
    uint32_t crc = 0;
    // The prefix holds no newline, so header_end is at least its size. header_end is also below
    // rest.size(), so the payload-length subtraction cannot underflow.
    if (rest.substr(0, kRecordPrefix.size()) != kRecordPrefix || header_end == std::string_view::npos ||
        header_end > kLongestHeader ||
        !ParseHeader(rest.substr(kRecordPrefix.size(), header_end - kRecordPrefix.size()), kind, length, crc) ||
        length > rest.size() - header_end - 1) {
      break;
    }
    const std::string_view script = rest.substr(header_end + 1, length);
    if (Crc32(script) != crc) break;
    read.records.push_back({kind, std::string(script)});
    // For example, a 46-byte header line and a 5-byte payload move pos forward by 52.
    pos += header_end + 1 + length;
  }
  // Everything from the first bad record on is ignored, including any intact records after it.
  read.ignored_bytes = bytes.size() - pos;
  return read;
}

}  // namespace tesk::server
