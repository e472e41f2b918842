/*
 * Checks the journal's record framing: FrameRecord turns a record (its kind and script) into
 * bytes, and ParseRecords reads concatenated framed records back in order. ParseRecords keeps the
 * whole records it can check and counts every byte it leaves out in ignored_bytes. Records lost to
 * a crash or to damage must be dropped whole, never half-read.
 */
#include "server/journal/journal_records.h"

#include <gtest/gtest.h>

#include <string>

namespace tesk::server {
namespace {

TEST(JournalRecordsTest, Crc32MatchesTheStandardCheckValue) {
  // "123456789" is the standard CRC-32 check input, and an empty input must give 0.
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
}

TEST(JournalRecordsTest, RecordsReadBackAsWritten) {
  // The records cover both kinds, an empty script, and a script that contains text looking like a
  // record header, so record bounds must come from the headers rather than from a search for
  // header text.
  const JournalRecord records[] = {
      {RecordKind::Changes, "<> Torus = new Sources/TorusMesh\nTorus.MajorRadius = 0.9\n"},
      {RecordKind::Scene, "# whole scene\n"},
      {RecordKind::Changes, ""},
      {RecordKind::Changes, "Note.Text = \"# tesk-journal record changes 5 00000000\\n\"\n"},
  };
  std::string bytes;
  // Framing each record alone and concatenating them mirrors what successive appends leave in a
  // file.
  for (const JournalRecord& record : records) bytes += FrameRecord(record);
  const ReadRecords read = ParseRecords(bytes);
  ASSERT_EQ(read.records.size(), std::size(records));
  for (size_t i = 0; i < read.records.size(); ++i) {
    EXPECT_EQ(read.records[i].kind, records[i].kind);
    EXPECT_EQ(read.records[i].script, records[i].script);
  }
  EXPECT_EQ(read.ignored_bytes, 0u);
}

TEST(JournalRecordsTest, EveryCutOrDamagedTailIsLeftOutWhole) {
  const std::string first = FrameRecord({RecordKind::Changes, "A.X = 1\n"});
  const std::string last = FrameRecord({RecordKind::Changes, "A.X = 2\nA.Y = 3\n"});
  // Every length at which a crash could cut the last record.
  for (size_t cut = 0; cut < last.size(); ++cut) {
    SCOPED_TRACE(cut);
    // With cut 0 the input is exactly first, so nothing is ignored; for every shorter prefix of
    // last, all cut bytes are ignored.
    const ReadRecords read = ParseRecords(first + last.substr(0, cut));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].script, "A.X = 1\n");
    EXPECT_EQ(read.ignored_bytes, cut);
  }
  // Every byte of the last record damaged in turn.
  for (size_t at = 0; at < last.size(); ++at) {
    SCOPED_TRACE(at);
    std::string damaged = last;
    // XOR with 0x04 changes exactly one bit, so header bytes and script bytes alike are damaged in
    // turn.
    damaged[at] ^= 0x04;
    const ReadRecords read = ParseRecords(first + damaged);
    EXPECT_EQ(read.records.size(), 1u);
    // Damage anywhere in last drops all of it, while first still reads.
    EXPECT_EQ(read.ignored_bytes, damaged.size());
  }
}

TEST(JournalRecordsTest, AHeaderThatLiesAboutItsLengthIsNotTrusted) {
  // The cases are an overflowing length, a negative length, an unknown kind, a header without its
  // checksum, and no header at all.
  const std::string cases[] = {
      "# tesk-journal record changes 99999999999999999999999 00000000\n",
      "# tesk-journal record changes -1 00000000\nA.X = 1\n",
      "# tesk-journal record moves 8 00000000\nA.X = 1\n",
      "# tesk-journal record changes 8\nA.X = 1\n",
      "garbage\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const ReadRecords read = ParseRecords(bytes);
    EXPECT_TRUE(read.records.empty());
    EXPECT_EQ(read.ignored_bytes, bytes.size());
  }
}

}  // namespace
}  // namespace tesk::server
