#include "tesk/io/gzip_data.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "tesk/core/work_monitor.h"

namespace Qorn::io {
namespace {

// Compressed input is taken from a file this much at a time.
constexpr std::size_t kInputPiece = std::size_t{1} << 20;

std::string DamageMessage(const z_stream& stream) {
  return std::string("gzip: damaged compressed data") + (stream.msg ? std::string(" (") + stream.msg + ")" : "");
}

}  // namespace

struct GzipReader::Stream {
  z_stream z{};
  bool started = false;
  ~Stream() {
    if (started) inflateEnd(&z);
  }
};

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

GzipReader::GzipReader(ByteSource& source, std::uint64_t offset)
    : source_(source), next_(offset), stream_(std::make_unique<Stream>()) {
  // 15 window bits, plus 32: accept a gzip or a zlib wrapper.
  stream_->started = inflateInit2(&stream_->z, 15 + 32) == Z_OK;
}

GzipReader::~GzipReader() = default;

bool GzipReader::refill(std::string& error) {
  const std::string_view input = source_.view(next_, kInputPiece, buffer_, error);
  if (!error.empty()) return false;
  next_ += input.size();
  stream_->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_->z.avail_in = static_cast<uInt>(input.size());
  return true;
}

bool GzipReader::read(std::span<std::byte> into, std::size_t& produced, std::string& error) {
  produced = 0;
  if (!stream_->started) {
    error = "gzip: cannot start inflating";
    return false;
  }
  z_stream& z = stream_->z;
  WorkTracker tracker(into.size(), "inflating the data");
  while (produced < into.size() && !ended_) {
    tracker.check();
    if (z.avail_in == 0) {
      if (!refill(error)) return false;
      if (z.avail_in == 0) {
        error = "gzip: the compressed data ends early";
        return false;
      }
    }
    const std::size_t room = std::min<std::size_t>(into.size() - produced, std::numeric_limits<uInt>::max());
    z.next_out = reinterpret_cast<Bytef*>(into.data() + produced);
    z.avail_out = static_cast<uInt>(room);
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      error = DamageMessage(z);
      return false;
    }
    const std::size_t made = room - z.avail_out;
    produced += made;
    total_ += made;
    tracker.advance(made);
    ended_ = status == Z_STREAM_END;
  }
  return true;
}

bool GzipReader::finish(std::size_t limit, std::string& error) {
  std::byte scratch[1 << 16];
  while (!ended_) {
    std::size_t produced = 0;
    if (!read(scratch, produced, error)) return false;
    if (total_ > limit) {
      error = "gzip: the data inflates to more than the " + std::to_string(limit) + " bytes expected";
      return false;
    }
  }
  return true;
}

}  // namespace Qorn::io
