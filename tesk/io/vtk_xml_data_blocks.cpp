/*
 * Decodes the contents of VTK XML data arrays, given as ASCII text, inline base64 or raw appended
 * bytes, into typed sample arrays. Base64 and raw input are both wrapped as an EncodedStream, so
 * DecodeBinary reads them the same way: either one header word giving the byte size, or a block
 * table followed by compressed blocks. Compressed blocks are inflated in parallel on the shared
 * thread pool, each into its own slice of the result. FinishBinary then puts values in this
 * machine's byte order and turns 64-bit integers into doubles, refusing any beyond 2^53. Header
 * sizes are checked against the count and the stream before memory is allocated.
 */
#include "tesk/io/vtk_xml_data_blocks.h"

#include <libdeflate.h>
#include <lz4.h>
#include <lzma.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tesk/core/thread_pool.h"
#include "tesk/core/work_monitor.h"
#include "tesk/io/internal/text_samples.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/raw_samples.h"

namespace Qorn::io {
namespace {

using Samples = ParseResult<data::SampleArray>;
using data::SampleType;
using internal::Quoted;

// Int64 and UInt64 are kept as doubles, 8 bytes each in the file and marked by the last two
// fields; every other type maps to the sample type of its own width.
constexpr VtkXmlValueType kValueTypes[] = {
    {"Int8", SampleType::kInt8, 1, false, false},       {"UInt8", SampleType::kUint8, 1, false, false},
    {"Int16", SampleType::kInt16, 2, false, false},     {"UInt16", SampleType::kUint16, 2, false, false},
    {"Int32", SampleType::kInt32, 4, false, false},     {"UInt32", SampleType::kUint32, 4, false, false},
    {"Int64", SampleType::kDouble, 8, true, false},     {"UInt64", SampleType::kDouble, 8, false, true},
    {"Float32", SampleType::kFloat, 4, false, false},   {"Float64", SampleType::kDouble, 8, false, false},
};

// The next word of text, blanks and line ends passed over; empty at the end.
std::string_view NextWord(std::string_view& text) {
  // Only blanks and line feeds separate words here.
  auto isSpace = [](char c) { return internal::IsBlank(c) || c == '\n'; };
  std::size_t begin = 0;
  while (begin < text.size() && isSpace(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !isSpace(text[end])) ++end;
  const std::string_view word = text.substr(begin, end - begin);
  // text is moved past the word, so repeated calls walk through it one word at a time.
  text.remove_prefix(end);
  return word;
}

constexpr std::int64_t kLargestExactInteger = std::int64_t{1} << 53;

std::string LongRefusal(std::uint64_t index, const VtkXmlValueType& type, const std::string& value) {
  return "value " + std::to_string(index) + " " + Quoted(value) + " of type " + Quoted(type.name) +
         " lies beyond 2^53, the largest integer a double holds exactly; 64-bit integers are kept as doubles";
}

// 64-bit integers, read into the doubles' bytes, become those doubles in place.
template <class Integer>
std::string LongsToDoubles(const VtkXmlValueType& type, data::SampleArray& samples) {
  std::byte* bytes = samples.bytes();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    Integer value;
    std::memcpy(&value, bytes + i * sizeof value, sizeof value);
    // The bounds are compared as integers, because 2^53 + 1 would already round to 2^53 as a
    // double; both ends are inclusive.
    const bool exact = std::is_signed_v<Integer> ? (static_cast<std::int64_t>(value) >= -kLargestExactInteger &&
                                                    static_cast<std::int64_t>(value) <= kLargestExactInteger)
                                                 : static_cast<std::uint64_t>(value) <= std::uint64_t(kLargestExactInteger);
    if (!exact) return LongRefusal(i, type, std::to_string(value));
    const double widened = static_cast<double>(value);
    // Value i is read before its own eight bytes are overwritten, and integer and double are both
    // eight bytes wide, so no later value is disturbed.
    std::memcpy(bytes + i * sizeof widened, &widened, sizeof widened);
  }
  return {};
}

// Binary values as they came from the file become samples: turned to this
// machine's byte order, 64-bit integers made doubles.
std::string FinishBinary(data::SampleArray& samples, const VtkXmlValueType& type, const VtkXmlEncoding& encoding) {
  // Bytes are swapped before widening, since LongsToDoubles reads the integers in native order.
  if (encoding.bigEndian) SwapSampleBytes(samples);
  if (type.signed64) return LongsToDoubles<std::int64_t>(type, samples);
  if (type.unsigned64) return LongsToDoubles<std::uint64_t>(type, samples);
  return {};
}

// Where the binary bytes of one array come from, one after another.
class EncodedStream {
 public:
  virtual ~EncodedStream() = default;
  // Exactly into.size() next bytes; false with error set when they are not there.
  virtual bool read(std::span<std::byte> into, std::string& error) = 0;
  // At least as many bytes as the stream can still give.
  virtual std::uint64_t remaining() const = 0;
  // The next `bytes` bytes as a source that parallel readers may read at
  // places from offset on; passes over them.
  virtual ByteSource* payload(std::uint64_t bytes, std::uint64_t& offset, std::string& error) = 0;
};

class RawStream : public EncodedStream {
 public:
  // position is an absolute byte offset in source, the place where this array's header begins.
  RawStream(ByteSource& source, std::uint64_t position) : source_(source), position_(position) {}

  bool read(std::span<std::byte> into, std::string& error) override {
    // A request reaching past the end of the source is refused before any read.
    if (into.size() > remaining()) {
      error = "the appended data ends early";
      return false;
    }
    // position_ moves on only after a successful read.
    if (!source_.readAt(position_, into, error)) return false;
    position_ += into.size();
    return true;
  }
  // Zero once position_ has passed the end, so no read beyond the source is admitted.
  std::uint64_t remaining() const override { return position_ < source_.size() ? source_.size() - position_ : 0; }
  ByteSource* payload(std::uint64_t bytes, std::uint64_t& offset, std::string& error) override {
    if (bytes > remaining()) {
      error = "the appended data ends early";
      return nullptr;
    }
    offset = position_;
    position_ += bytes;
    // Raw bytes need no copy: the source itself is handed out, with offset at the payload's start.
    return &source_;
  }

 private:
  ByteSource& source_;
  std::uint64_t position_;
};

// Base64 text decoded as it is read. A quad with padding ends one encoded
// run and the next may follow straight on, as when a header was encoded on
// its own before its data.
class Base64Stream : public EncodedStream {
 public:
  explicit Base64Stream(std::string_view text) : text_(text) {}

  bool read(std::span<std::byte> into, std::string& error) override {
    std::size_t done = 0;
    while (done < into.size()) {
      // A new quad is decoded only when every pending byte has been handed out.
      if (pendingAt_ == pendingCount_ && !decodeQuad(error)) return false;
      const std::size_t take = std::min<std::size_t>(pendingCount_ - pendingAt_, into.size() - done);
      std::memcpy(into.data() + done, pending_.data() + pendingAt_, take);
      pendingAt_ += static_cast<int>(take);
      done += take;
    }
    return true;
  }
  // An upper bound: whitespace is counted as text, and three bytes are added for a partial quad,
  // so 8 characters left give 6 + 3 = 9.
  std::uint64_t remaining() const override { return (text_.size() - position_) / 4 * 3 + 3; }
  ByteSource* payload(std::uint64_t bytes, std::uint64_t& offset, std::string& error) override {
    if (bytes > remaining()) {
      error = "the base64 data ends early";
      return nullptr;
    }
    // Parallel readers need decoded bytes, so the whole payload is decoded into decoded_ and
    // served from offset 0. The pointer stays usable while the stream lives and no other payload
    // is taken.
    decoded_.resize(static_cast<std::size_t>(bytes));
    if (!read(std::as_writable_bytes(std::span(decoded_)), error)) return nullptr;
    source_.emplace(decoded_);
    offset = 0;
    return &*source_;
  }

 private:
  // Maps the standard base64 alphabet to 0 to 63 and any other character, '=' included, to -1.
  static int ValueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  }
  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  bool decodeQuad(std::string& error) {
    std::array<char, 4> quad;
    // Whitespace may appear between any two characters of a quad.
    for (char& c : quad) {
      while (position_ < text_.size() && IsSpace(text_[position_])) ++position_;
      if (position_ == text_.size()) {
        error = "the base64 data ends early";
        return false;
      }
      c = text_[position_++];
    }
    // The padding count comes from the last two characters: "TQ==" has two and yields one byte,
    // while "TWE=" has one and yields two.
    int padding = quad[3] == '=' ? (quad[2] == '=' ? 2 : 1) : 0;
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
      const int value = i < 4 - padding ? ValueOf(quad[i]) : 0;
      // A '=' among the first two characters, or a '=' in third place with no '=' after it, either
      // gets -1 or fails the test, and the quad is refused.
      if (value < 0 || (i < 2 && quad[i] == '=')) {
        error = "bad base64 character " + Quoted(std::string_view(&quad[i], 1));
        return false;
      }
      // Padded positions add zeros, so the 24 bits always fill three bytes, of which only the
      // first 3 - padding are kept.
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    pending_ = {static_cast<std::byte>(bits >> 16), static_cast<std::byte>(bits >> 8 & 0xff),
                static_cast<std::byte>(bits & 0xff)};
    // After a padded quad, the next quad starts afresh, which lets separately encoded runs follow
    // one another.
    pendingCount_ = 3 - padding;
    pendingAt_ = 0;
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::array<std::byte, 3> pending_{};
  int pendingCount_ = 0;
  int pendingAt_ = 0;
  std::string decoded_;
  std::optional<ByteSource> source_;
};

// Header words, UInt32 or UInt64 in the file's byte order.
bool ReadWords(EncodedStream& stream, std::span<std::uint64_t> words, const VtkXmlEncoding& encoding, std::string& error) {
  const std::size_t width = encoding.header64 ? 8 : 4;
  // Checked before the buffer is allocated, so an absurd word count costs no memory.
  if (words.size() > stream.remaining() / width) {
    error = "the data ends inside its header";
    return false;
  }
  std::vector<std::byte> raw(words.size() * width);
  if (!stream.read(raw, error)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::byte* word = raw.data() + i * width;
    // Each word is reversed on its own, then copied at its native width.
    if (encoding.bigEndian) std::reverse(word, word + width);
    if (width == 8) {
      std::memcpy(&words[i], word, 8);
    } else {
      std::uint32_t narrow;
      std::memcpy(&narrow, word, 4);
      // A 32-bit header word is zero-extended to 64 bits.
      words[i] = narrow;
    }
  }
  return true;
}

std::string Bytes(std::uint64_t count) { return std::to_string(count) + " bytes"; }

Samples Uncompressed(EncodedStream& stream, const VtkXmlValueType& type, std::uint64_t count,
                     const VtkXmlEncoding& encoding) {
  std::uint64_t size = 0;
  std::string error;
  if (!ReadWords(stream, std::span(&size, 1), encoding, error)) return Samples::Failure(error);
  // count is at most 2^64 / 8 and fileBytes at most 8, so this product cannot overflow; ten
  // Float32 values need a header of 40.
  const std::uint64_t expected = count * type.fileBytes;
  if (size != expected)
    return Samples::Failure("the data's header gives " + Bytes(size) + " where " + std::to_string(count) + " values of " +
                            Quoted(type.name) + " take " + Bytes(expected));
  // The declared size is checked against the stream before the array is allocated.
  if (size > stream.remaining()) return Samples::Failure("the data ends early: " + Bytes(size) + " declared");
  data::SampleArray samples(type.sample, count);
  if (!stream.read(std::span(samples.bytes(), samples.byteSize()), error)) return Samples::Failure(error);
  if (std::string fault = FinishBinary(samples, type, encoding); !fault.empty()) return Samples::Failure(fault);
  return Samples{std::move(samples), {}};
}

const char* CompressorName(VtkXmlCompressor compressor) {
  switch (compressor) {
    case VtkXmlCompressor::kZlib: return "zlib";
    case VtkXmlCompressor::kLz4: return "LZ4";
    case VtkXmlCompressor::kLzma: return "LZMA";
    case VtkXmlCompressor::kNone: break;
  }
  return "none";
}

// How many times its compressed size a block can grow at most, with room to
// spare: a header claiming more is refused before anything is allocated.
std::uint64_t LargestRatio(VtkXmlCompressor compressor) {
  switch (compressor) {
    // For zlib, a block inflating to 2,000,000 bytes must be at least 2,000,000 / 1100 = 1818
    // bytes compressed.
    case VtkXmlCompressor::kZlib: return 1100;
    case VtkXmlCompressor::kLz4: return 300;
    default: return 10000;
  }
}

// Inflates one block of exactly into.size() bytes.
bool Inflate(VtkXmlCompressor compressor, std::string_view block, std::span<std::byte> into) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
  auto* out = reinterpret_cast<std::uint8_t*>(into.data());
  switch (compressor) {
    case VtkXmlCompressor::kZlib: {
      // libdeflate inflates a whole block in one call at about twice zlib's
      // speed. A decompressor is a few kilobytes, cheap beside a block's work.
      const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
          libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
      // With a null pointer for the actual size, libdeflate reports success only when the output
      // is exactly into.size() bytes.
      return decompressor && libdeflate_zlib_decompress(decompressor.get(), in, block.size(), out, into.size(),
                                                        nullptr) == LIBDEFLATE_SUCCESS;
    }
    case VtkXmlCompressor::kLz4: {
      constexpr std::size_t kLargest = static_cast<std::size_t>(std::numeric_limits<int>::max());
      // LZ4 takes int sizes, so larger blocks are refused before the casts.
      if (block.size() > kLargest || into.size() > kLargest) return false;
      return LZ4_decompress_safe(block.data(), reinterpret_cast<char*>(out), static_cast<int>(block.size()),
                                 static_cast<int>(into.size())) == static_cast<int>(into.size());
    }
    case VtkXmlCompressor::kLzma: {
      // Enough for any preset's dictionary; a stream asking for more is broken.
      std::uint64_t memoryLimit = std::uint64_t{1} << 30;
      std::size_t inPosition = 0, outPosition = 0;
      // outPosition is compared as well, so a stream that decodes to fewer bytes than into holds
      // is refused.
      return lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, in, &inPosition, block.size(), out, &outPosition,
                                       into.size()) == LZMA_OK &&
             outPosition == into.size();
    }
    case VtkXmlCompressor::kNone: break;
  }
  return false;
}

Samples Compressed(EncodedStream& stream, const VtkXmlValueType& type, std::uint64_t count,
                   const VtkXmlEncoding& encoding) {
  std::string error;
  std::array<std::uint64_t, 3> head{};
  if (!ReadWords(stream, head, encoding, error)) return Samples::Failure(error);
  // The header holds the block count, the inflated size of every block but the last, and the last
  // block's size, where 0 means a full block.
  const std::uint64_t blocks = head[0], blockSize = head[1], lastSize = head[2];
  const std::size_t width = encoding.header64 ? 8 : 4;
  // The block table is bounded by what the stream holds before its vector is allocated.
  if (blocks > stream.remaining() / width)
    return Samples::Failure("the compressed data's header names " + std::to_string(blocks) + " blocks, more than the data holds");
  std::vector<std::uint64_t> sizes(blocks);
  if (!ReadWords(stream, sizes, encoding, error)) return Samples::Failure(error);

  const std::uint64_t expected = count * type.fileBytes;
  const std::uint64_t last = lastSize == 0 ? blockSize : lastSize;
  // For 1000 Float32 values, which take 4000 bytes, blocks of 1024 give 4 blocks with a last of
  // 928, since 3 * 1024 + 928 = 4000. The division test keeps (blocks - 1) * blockSize from
  // overflowing, and zero blocks are allowed only for zero bytes.
  const bool fits = blocks == 0 ? expected == 0
                                : lastSize <= blockSize && blockSize > 0 && (blocks - 1) <= expected / blockSize &&
                                      (blocks - 1) * blockSize + last == expected;
  if (!fits)
    return Samples::Failure("the compressed data's header gives " + std::to_string(blocks) + " blocks of " +
                            Bytes(blockSize) + " (the last " + Bytes(last) + ") where " + std::to_string(count) +
                            " values of " + Quoted(type.name) + " take " + Bytes(expected));
  std::uint64_t total = 0;
  std::vector<std::uint64_t> starts(blocks);
  for (std::uint64_t b = 0; b < blocks; ++b) {
    const std::uint64_t inflated = b + 1 == blocks ? last : blockSize;
    // Each earlier pass kept total at most remaining(), so the subtraction cannot wrap. An empty
    // block, or one smaller than its inflated size allows by LargestRatio, is refused.
    if (sizes[b] == 0 || sizes[b] > stream.remaining() - total ||
        inflated / LargestRatio(encoding.compressor) > sizes[b])
      return Samples::Failure("compressed block " + std::to_string(b) + " claims " + Bytes(sizes[b]) + " inflating to " +
                              Bytes(inflated) + ", which the data cannot hold");
    // starts holds each block's offset from the payload's start, the running sum of the earlier
    // compressed sizes.
    starts[b] = total;
    total += sizes[b];
  }
  std::uint64_t offset = 0;
  // Taken only after the whole table is checked; the stream passes over all the compressed bytes
  // at once.
  ByteSource* source = stream.payload(total, offset, error);
  if (!source) return Samples::Failure(error);

  data::SampleArray samples(type.sample, count);
  WorkTracker tracker(expected, "inflating the data");
  std::mutex faultMutex;
  std::string fault;
  std::atomic<bool> failed{false};
  // Blocks may run in any order, and each task writes only its own slice, so no two tasks write
  // the same bytes.
  ThreadPool::Shared().run(blocks, [&](std::size_t b) {
    // After the first failure or a cancellation, the blocks still waiting are passed over.
    if (failed || tracker.stopped()) return;
    // Progress and cancellation go through the tracker; a read must not throw here.
    WorkScope quiet(nullptr);
    const std::uint64_t inflated = b + 1 == blocks ? last : blockSize;
    std::string buffer, readError;
    // buffer and readError are local to each task, so concurrent reads share no scratch space.
    const std::string_view block = source->view(offset + starts[b], static_cast<std::size_t>(sizes[b]), buffer, readError);
    // Block b starts b * blockSize bytes in, because every block but the last inflates to
    // blockSize.
    const std::span<std::byte> into(samples.bytes() + b * blockSize, static_cast<std::size_t>(inflated));
    if (readError.empty() && block.size() == sizes[b] && Inflate(encoding.compressor, block, into)) {
      // Progress is counted in inflated bytes, matching the total of expected the tracker was
      // given.
      tracker.advance(inflated);
      return;
    }
    std::lock_guard lock(faultMutex);
    // Only the first failing block records its fault; exchange under the mutex keeps later ones
    // from overwriting it.
    if (!failed.exchange(true))
      fault = readError.empty() ? std::string(CompressorName(encoding.compressor)) + " block " + std::to_string(b) +
                                      " does not inflate to its " + Bytes(inflated)
                                : readError;
  });
  // The tracker is checked once every task has returned, before any fault is reported.
  tracker.check();
  if (failed) return Samples::Failure(fault);
  // Swapping and widening wait until every block is inflated, since one 64-bit value may straddle
  // two blocks.
  if (std::string widen = FinishBinary(samples, type, encoding); !widen.empty()) return Samples::Failure(widen);
  return Samples{std::move(samples), {}};
}

Samples DecodeBinary(EncodedStream& stream, const VtkXmlValueType& type, std::uint64_t count,
                     const VtkXmlEncoding& encoding) {
  // Refusing counts beyond 2^64 / 8 keeps every count * fileBytes later on from overflowing.
  if (count > std::numeric_limits<std::uint64_t>::max() / 8)
    return Samples::Failure(std::to_string(count) + " values are more than any file holds");
  if (encoding.compressor == VtkXmlCompressor::kNone) return Uncompressed(stream, type, count, encoding);
  return Compressed(stream, type, count, encoding);
}

template <class T>
std::string ReadTextValues(std::string_view& text, const VtkXmlValueType& type, std::span<T> values,
                           WorkTracker& tracker) {
  // tracker.reach reports progress at each value as the words are read.
  for (std::size_t i = 0; i < values.size(); ++i) {
    tracker.reach(i);
    const std::string_view word = NextWord(text);
    const internal::TextSampleFault fault = internal::ParseTextSample(word, values[i]);
    // An empty word means the text ran out, so the fault names how many values were found.
    if (fault == internal::TextSampleFault::kNotANumber)
      return word.empty() ? "the text holds " + std::to_string(i) + " values where " + std::to_string(values.size()) +
                                " are needed"
                          : "value " + std::to_string(i) + " " + Quoted(word) + " is not a number";
    if (fault != internal::TextSampleFault::kNone)
      return "value " + std::to_string(i) + " " + Quoted(word) + " " + internal::TextSampleProblem<T>(fault, type.name);
  }
  return {};
}

std::string ReadTextLongs(std::string_view& text, const VtkXmlValueType& type, std::span<double> values,
                          WorkTracker& tracker) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    tracker.reach(i);
    const std::string_view word = NextWord(text);
    const std::optional<long long> value = internal::ParseInteger(word);
    // No double parse follows, unlike the legacy reader, so 1.5 or 1e3 is reported as not an
    // integer.
    if (!value) {
      if (word.empty())
        return "the text holds " + std::to_string(i) + " values where " + std::to_string(values.size()) + " are needed";
      return "value " + std::to_string(i) + " " + Quoted(word) + " of type " + Quoted(type.name) +
             " is not an integer (or lies beyond 2^53)";
    }
    if (*value < 0 && type.unsigned64) return "value " + std::to_string(i) + " " + Quoted(word) + " is negative";
    // The bound is inclusive, ±2^53, matching LongsToDoubles.
    if (*value > kLargestExactInteger || *value < -kLargestExactInteger) return LongRefusal(i, type, std::string(word));
    values[i] = static_cast<double>(*value);
  }
  return {};
}

}  // namespace

std::optional<VtkXmlValueType> VtkXmlValueTypeNamed(std::string_view name) {
  for (const VtkXmlValueType& type : kValueTypes)
    if (type.name == name) return type;
  return std::nullopt;
}

Samples DecodeVtkXmlText(std::string_view text, const VtkXmlValueType& type, std::uint64_t count) {
  // Every value takes a character and a blank at least.
  if (count > text.size() / 2 + 1)
    return Samples::Failure("the text holds fewer than the " + std::to_string(count) + " values needed");
  data::SampleArray samples(type.sample, count);
  WorkTracker tracker(count, "reading the values");
  std::string fault;
  if (type.signed64 || type.unsigned64) fault = ReadTextLongs(text, type, samples.as<double>(), tracker);
  else
    fault = data::WithSamples(samples, [&]<class T>(std::span<T> values) {
      return ReadTextValues(text, type, values, tracker);
    });
  if (!fault.empty()) return Samples::Failure(fault);
  // The count must match exactly, so a word left over after count values is refused.
  if (!NextWord(text).empty())
    return Samples::Failure("the text holds more than the " + std::to_string(count) + " values needed");
  return Samples{std::move(samples), {}};
}

Samples DecodeVtkXmlBase64(std::string_view text, const VtkXmlValueType& type, std::uint64_t count,
                           const VtkXmlEncoding& encoding) {
  // The stream lives only for this call, and any payload source it hands out is used within
  // DecodeBinary.
  Base64Stream stream(text);
  return DecodeBinary(stream, type, count, encoding);
}

Samples DecodeVtkXmlRaw(ByteSource& source, std::uint64_t offset, const VtkXmlValueType& type, std::uint64_t count,
                        const VtkXmlEncoding& encoding) {
  // offset is where this array's header starts in the appended bytes.
  RawStream stream(source, offset);
  return DecodeBinary(stream, type, count, encoding);
}

}  // namespace Qorn::io
