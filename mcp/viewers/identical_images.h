#pragma once

#include <cstdint>
#include <string>

namespace Qorn::mcp::internal {

// Remembers, per viewer and per argument digest, the digest of the last image
// captured, so that a capture byte-identical to the previous one with the same
// arguments can be told apart. A viewer keeps the records of at most
// kMaxRecordsPerViewer argument sets; a new one beyond that replaces the
// oldest.
//
// Records the capture and returns how many times in a row the image has now
// repeated: 0 for a new or changed image, 1 for the first repeat, and so on.
// Process-wide; safe from any thread (the table has its own mutex, which is
// taken for nothing but this lookup and update).
uint64_t RecordCapturedImage(const std::string& viewer_handle, const std::string& args_digest,
                             const std::string& image_digest);

constexpr size_t kMaxRecordsPerViewer = 8;

}  // namespace Qorn::mcp::internal
