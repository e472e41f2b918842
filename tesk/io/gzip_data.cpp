/*
 * Recognises gzip data by its first two bytes and inflates a whole compressed buffer into a
 * string, through a 64 KiB buffer, refusing output beyond the caller's limit. Progress is counted
 * in compressed bytes consumed; a stop request throws WorkCancelled, and zlib's state is released
 * on every way out.
 */
#include "tesk/io/gzip_data.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "tesk/core/work_monitor.h"

namespace Qorn::io {

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

bool Gunzip(std::string_view compressed, size_t limit, std::string& out, std::string& error) {
  z_stream stream{};
  // 15 window bits, plus 32: accept a gzip or a zlib wrapper.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) {
    error = "gzip: cannot start inflating";
    return false;
  }
  out.clear();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  size_t consumed = 0;
  int status = Z_OK;
  char buffer[1 << 16];
  // Each round inflates at most a buffer's worth: well under a millisecond.
  WorkTracker tracker(compressed.size(), "inflating the data");
  size_t reported = 0;
  while (status != Z_STREAM_END) {
    if (tracker.stopped()) {
      inflateEnd(&stream);
      throw WorkCancelled();
    }
    // Compressed bytes taken so far: those handed to zlib minus those it has not yet read.
    const size_t read = consumed - stream.avail_in;
    tracker.advance(read - reported);
    reported = read;
    if (stream.avail_in == 0) {
      // zlib counts input in uInt, so longer input is handed over in several pieces.
      const size_t chunk = std::min<size_t>(compressed.size() - consumed, std::numeric_limits<uInt>::max());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
      stream.avail_in = static_cast<uInt>(chunk);
      consumed += chunk;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      // Z_BUF_ERROR means zlib could make no progress, here because the input ran out before the
      // stream's end.
      error = status == Z_BUF_ERROR ? "gzip: the compressed data ends early"
                                    : std::string("gzip: damaged compressed data") + (stream.msg ? std::string(" (") + stream.msg + ")" : "");
      return false;
    }
    const size_t produced = sizeof buffer - stream.avail_out;
    // Checked before appending, so out never exceeds limit: with a limit of 100 and 80 bytes held,
    // a round producing 30 fails.
    if (out.size() + produced > limit) {
      inflateEnd(&stream);
      error = "gzip: the data inflates to more than the " + std::to_string(limit) + " bytes expected";
      return false;
    }
    out.append(buffer, produced);
    // All input is handed over and this round yielded nothing short of the stream's end, so no
    // later round can yield more; the data is reported as cut short.
    if (status != Z_STREAM_END && produced == 0 && stream.avail_in == 0 && consumed == compressed.size()) {
      inflateEnd(&stream);
      error = "gzip: the compressed data ends early";
      return false;
    }
  }
  inflateEnd(&stream);
  return true;
}

}  // namespace Qorn::io
