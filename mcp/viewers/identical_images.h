#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
                             uint64_t image_digest);

// A 64-bit digest of an image's bytes (or of their Base64 text), read eight
// bytes at a time in four independent lanes: a capture's megabytes must cost
// a small fraction of their encoding.
uint64_t ImageDigest(std::string_view bytes);

constexpr size_t kMaxRecordsPerViewer = 8;

}  // namespace Qorn::mcp::internal
