#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::server {

// How a journal record replays: a "changes" record runs its statements on the
// scene as it stands; a "scene" record holds the whole scene and replaces it.
enum class RecordKind { Changes, Scene };

struct JournalRecord {
  RecordKind kind = RecordKind::Changes;
  std::string script;  // .tsk statements
};

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
uint32_t Crc32(std::string_view bytes);

// One record as the journal file holds it: a .tsk comment line naming the
// kind, the payload's length and its CRC-32, then the payload. The framing
// lets a reader tell a whole record from one cut short by a crash.
std::string FrameRecord(const JournalRecord& record);

struct ReadRecords {
  std::vector<JournalRecord> records;
  // Bytes at the end that do not form a whole, intact record (a write cut
  // short): they are never replayed. 0 when the journal ends cleanly.
  size_t ignored_bytes = 0;
};

// The whole records at the start of bytes, up to the first one that is cut
// short or fails its checksum.
ReadRecords ParseRecords(std::string_view bytes);

}  // namespace tesk::server
