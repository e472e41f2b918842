#include "mcp/viewers/identical_images.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace Qorn::mcp::internal {
namespace {

struct ImageRecord {
  std::string argsDigest;
  std::string imageDigest;
  uint64_t repeats = 0;
};

struct IdenticalImageTable {
  std::mutex mutex;
  // Per viewer handle, the records oldest first.
  std::map<std::string, std::vector<ImageRecord>> records;
};

IdenticalImageTable& Table() {
  static IdenticalImageTable table;
  return table;
}

}  // namespace

uint64_t RecordCapturedImage(const std::string& viewer_handle, const std::string& args_digest,
                             const std::string& image_digest) {
  IdenticalImageTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  std::vector<ImageRecord>& records = table.records[viewer_handle];
  const auto record = std::find_if(records.begin(), records.end(),
                                   [&](const ImageRecord& r) { return r.argsDigest == args_digest; });
  if (record == records.end()) {
    if (records.size() >= kMaxRecordsPerViewer) records.erase(records.begin());
    records.push_back({args_digest, image_digest, 0});
    return 0;
  }
  if (record->imageDigest == image_digest) return ++record->repeats;
  record->imageDigest = image_digest;
  record->repeats = 0;
  return 0;
}

}  // namespace Qorn::mcp::internal
