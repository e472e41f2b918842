/*
 * Keeps a process-wide table, guarded by one mutex, that maps each viewer handle to a short list
 * of argument-digest records, and computes the 64-bit image digest those records compare. A
 * capture digests its image with ImageDigest, then passes the viewer handle, the argument digest
 * and the image digest to RecordCapturedImage, which counts consecutive repeats per argument set.
 * Each viewer's list keeps insertion order and is trimmed from the front, so the oldest argument
 * set is dropped first.
 */
#include "mcp/viewers/identical_images.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace Qorn::mcp::internal {
namespace {

struct ImageRecord {
  std::string argsDigest;
  uint64_t imageDigest = 0;
  uint64_t repeats = 0;
};

struct IdenticalImageTable {
  std::mutex mutex;
  // Per viewer handle, the records oldest first.
  std::map<std::string, std::vector<ImageRecord>> records;
};

// A function-local static is built on first use with initialisation the language makes
// thread-safe, so callers need no set-up call before recording.
IdenticalImageTable& Table() {
  static IdenticalImageTable table;
  return table;
}

// Multipliers of the mixing steps: odd, with bits spread over the whole word.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

uint64_t Mix(uint64_t lane, uint64_t word) { return std::rotl(lane + word * kPrime2, 31) * kPrime1; }

uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

uint64_t ImageDigest(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  // Each of the four lanes takes one 8-byte word of every 32-byte block and depends only on its
  // own previous value, so the lanes' mixes can run side by side.
  uint64_t lanes[4] = {kPrime1, kPrime2, kPrime3, kPrime1 ^ kPrime3};
  for (; end - p >= 32; p += 32) {
    for (int k = 0; k < 4; ++k) lanes[k] = Mix(lanes[k], LoadWord(p + 8 * k));
  }
  // The length enters first, then the four lanes, then the leftover whole words and single bytes;
  // e.g. 70 bytes give two 32-byte blocks, no leftover word and 6 single bytes.
  uint64_t digest = bytes.size() * kPrime3;
  for (uint64_t lane : lanes) digest = Mix(digest, lane);
  for (; end - p >= 8; p += 8) digest = Mix(digest, LoadWord(p));
  for (; p != end; ++p) digest = Mix(digest, static_cast<unsigned char>(*p));
  // The closing shifts and multiply spread the high bits into the low ones.
  digest ^= digest >> 33;
  digest *= kPrime2;
  return digest ^ (digest >> 29);
}

uint64_t RecordCapturedImage(const std::string& viewer_handle, const std::string& args_digest,
                             uint64_t image_digest) {
  IdenticalImageTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // operator[] creates an empty list for a viewer seen for the first time; a viewer's list is only
  // ever trimmed, never removed.
  std::vector<ImageRecord>& records = table.records[viewer_handle];
  const auto record = std::find_if(records.begin(), records.end(),
                                   [&](const ImageRecord& r) { return r.argsDigest == args_digest; });
  if (record == records.end()) {
    // At kMaxRecordsPerViewer (8) the front record, the first inserted, is dropped; a hit never
    // moves its record, so eviction follows first insertion rather than last use.
    if (records.size() >= kMaxRecordsPerViewer) records.erase(records.begin());
    records.push_back({args_digest, image_digest, 0});
    return 0;
  }
  // Same arguments and same image digest: three identical captures in a row return 0, 1 and 2.
  if (record->imageDigest == image_digest) return ++record->repeats;
  // A changed image overwrites the stored digest and restarts the count at 0.
  record->imageDigest = image_digest;
  record->repeats = 0;
  return 0;
}

}  // namespace Qorn::mcp::internal
