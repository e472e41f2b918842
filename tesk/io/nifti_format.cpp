/*
 * Reads a single-file NIfTI-1 volume, plain or gzip-compressed, into a scalar grid. NiftiStream
 * hides the compression and hands on the bytes in order. ReadNifti reads the 348-byte header
 * through it, settles the byte order from the header's own size field, and checks the magic,
 * dimensions and sample type. It then passes over any bytes before vox_offset. Placement turns the
 * header's sform, qform or voxel sizes into an oriented volume, and GridPlacement with
 * ReadPlacedSamples writes the samples into the grid, through ScalingReader when scl_slope and
 * scl_inter turn them into floats. The stream only moves forward, so the header, the skipped
 * extension bytes and the samples must be read in that order.
 */
#include "tesk/io/nifti_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "tesk/core/work_monitor.h"
#include "tesk/io/grid_placement.h"
#include "tesk/io/gzip_data.h"
#include "tesk/io/raw_samples.h"

namespace Qorn::io {
namespace {

using Result = ParseResult<data::ScalarGrid>;

constexpr size_t kHeaderBytes = 348;
// Beyond this a volume is refused before anything is allocated.
constexpr uint64_t kMaxSamples = uint64_t{1} << 31;
constexpr size_t kMaxInflatedBytes = size_t{1} << 33;

// Reads the header's fields in the file's byte order.
class HeaderView {
 public:
  // Views the header bytes that ReadNifti read; offsets are not checked, so each caller's offset
  // plus the field's size must stay within them.
  HeaderView(std::string_view bytes, bool swap) : bytes_(bytes), swap_(swap) {}
  template <class T>
  T at(size_t offset) const {
    // The field is copied into a byte buffer, reversed there when the file's order differs, and
    // copied again into T, so fields at any alignment are read and a two-byte short has its two
    // bytes exchanged.
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, bytes_.data() + offset, sizeof raw);
    if (swap_) std::reverse(raw, raw + sizeof raw);
    T value;
    std::memcpy(&value, raw, sizeof value);
    return value;
  }
  float number(size_t offset) const { return at<float>(offset); }
  int16_t shortAt(size_t offset) const { return at<int16_t>(offset); }

 private:
  std::string_view bytes_;
  bool swap_;
};

// One NIfTI datatype code the reader accepts, with the name used in messages and the sample type
// the samples are kept as.
struct NiftiType {
  int16_t code;
  const char* name;
  data::SampleType type;
};
constexpr NiftiType kTypes[] = {{2, "uint8", data::SampleType::kUint8},    {256, "int8", data::SampleType::kInt8},
                                {4, "int16", data::SampleType::kInt16},    {512, "uint16", data::SampleType::kUint16},
                                {8, "int32", data::SampleType::kInt32},    {768, "uint32", data::SampleType::kUint32},
                                {16, "float32", data::SampleType::kFloat}, {64, "float64", data::SampleType::kDouble}};

// The file's bytes in order, from a plain or a gzip-compressed file. Only a
// plain file knows its size before it is read.
class NiftiStream {
 public:
  // A gzip stream is recognised by its first two bytes; the reader then inflates from byte 0 and
  // position_ is left unused.
  explicit NiftiStream(ByteSource& source) : source_(source) {
    std::string buffer, error;
    if (IsGzip(source.view(0, 2, buffer, error))) gzip_.emplace(source, 0);
  }
  // Only a plain file's length is known ahead, so the checks that need it are passed over for
  // compressed input.
  std::optional<uint64_t> knownSize() const { return gzip_ ? std::nullopt : std::optional(source_.size()); }

  // Reads on into `into`, as much of it as the file holds; got says how much.
  bool read(std::span<std::byte> into, size_t& got, std::string& error) {
    if (gzip_) return gzip_->read(into, got, error);
    // A read near the end is cut to what is left: with 100 bytes remaining, a 4096-byte request
    // returns true with got = 100, so callers find truncation from got rather than from a failure.
    got = static_cast<size_t>(std::min<uint64_t>(into.size(), source_.size() - position_));
    if (!source_.readAt(position_, into.first(got), error)) return false;
    position_ += got;
    return true;
  }
  // A compressed file is inflated to its end, so damage anywhere is found.
  bool finish(std::string& error) { return !gzip_ || gzip_->finish(kMaxInflatedBytes, error); }

 private:
  ByteSource& source_;
  std::optional<GzipReader> gzip_;
  uint64_t position_ = 0;
};

// Reads samples that the header scales as floats, as scaled as the file
// says: the stored samples pass through a small piece, so that only the
// floats take the volume's memory.
class ScalingReader {
 public:
  // The piece holds at most kPieceSamples stored samples, fewer for a smaller volume, so its
  // memory stays near one million samples whatever the volume's size.
  ScalingReader(NiftiStream& stream, data::SampleType stored, uint64_t samples, bool swap, float slope, float intercept)
      : stream_(stream),
        piece_(stored, static_cast<size_t>(std::min<uint64_t>(samples, kPieceSamples))),
        swap_(swap),
        slope_(slope),
        intercept_(intercept) {}

  // Fills into, whole floats, with the next samples scaled; got says how
  // many bytes of floats, fewer only where the data ends.
  bool read(std::span<std::byte> into, size_t& got, std::string& error) {
    // got counts the float bytes written into `into`; storedBytes_ counts the stored bytes
    // consumed, which is what the truncation check compares with the stored size.
    got = 0;
    const size_t storedSize = data::SizeOf(piece_.type());
    WorkTracker tracker(into.size(), "reading the samples");
    while (got < into.size()) {
      tracker.check();
      // Each pass reads as many stored samples as still fit as floats, capped by the piece: 10 MiB
      // of floats is 2,621,440 samples, read as 1,048,576, 1,048,576 and 524,288.
      const std::span<std::byte> stored(piece_.bytes(), std::min(piece_.size(), (into.size() - got) / sizeof(float)) * storedSize);
      size_t storedGot = 0;
      {
        WorkScope quiet(nullptr);  // this read's one step speaks for its pieces
        if (!stream_.read(stored, storedGot, error)) return false;
      }
      storedBytes_ += storedGot;
      // A stored sample cut off by the end of the data is dropped.
      const size_t count = storedGot / storedSize;
      // Only whole samples are swapped, in the piece itself and before conversion, so the floats
      // come out in machine order.
      if (swap_) SwapSampleBytes(stored.first(count * storedSize), piece_.type());
      float* to = reinterpret_cast<float*>(into.data() + got);
      data::WithSamples(std::as_const(piece_), [&]<class T>(std::span<const T> from) {
        // An int16 sample of 100 with slope 0.5 and intercept -10 becomes 40.0f.
        for (size_t i = 0; i < count; ++i) to[i] = static_cast<float>(from[i]) * slope_ + intercept_;
      });
      got += count * sizeof(float);
      tracker.advance(count * sizeof(float));
      // A short read means the data ended; the floats made so far stay, and got reports them.
      if (storedGot < stored.size()) break;
    }
    return true;
  }
  // The stored bytes read so far.
  uint64_t storedBytes() const { return storedBytes_; }

 private:
  static constexpr size_t kPieceSamples = size_t{1} << 20;

  NiftiStream& stream_;
  data::SampleArray piece_;
  const bool swap_;
  const float slope_, intercept_;
  uint64_t storedBytes_ = 0;
};

// The index-to-world map: sform, else qform, else voxel sizes.
void Placement(const HeaderView& header, OrientedVolume& volume) {
  // pixdim[0] carries the qfac sign and pixdim[1..3] the voxel sizes, read as floats and widened
  // to double.
  double pixdim[4];
  for (int i = 0; i < 4; ++i) pixdim[i] = header.number(76 + 4 * i);
  // A positive sform code wins: each of the three rows maps index (i, j, k, 1) to one world
  // coordinate, so entry axis of row w is that axis's step along w and the fourth entry is the
  // origin. These entries are used as they stand, without the voxel-size clean-up below.
  if (header.shortAt(254) > 0) {
    for (int w = 0; w < 3; ++w) {
      for (int axis = 0; axis < 3; ++axis) volume.axes[axis][w] = header.number(280 + 16 * w + 4 * axis);
      volume.origin[w] = header.number(280 + 16 * w + 12);
    }
    return;
  }
  // Voxel sizes for the qform and fallback branches lose their sign, and zero, NaN or infinite
  // ones become 1: a pixdim of -2 gives 2, and one of 0 gives 1.
  for (int axis = 0; axis < 3; ++axis) {
    const double size = std::abs(pixdim[axis + 1]);
    pixdim[axis + 1] = size > 0 && std::isfinite(size) ? size : 1.0;
  }
  if (header.shortAt(252) > 0) {
    const double b = header.number(256), c = header.number(260), d = header.number(264);
    // The quaternion's first part is derived so that the quaternion has unit length; max with 0
    // keeps rounding from taking the square root of a slightly negative number. With b = c = d =
    // 0, a is 1 and the rotation is the identity.
    const double a = std::sqrt(std::max(0.0, 1.0 - (b * b + c * c + d * d)));
    const double rotation[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                                   {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                                   {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b}};
    // A negative pixdim[0] flips the third axis, making the index frame left-handed.
    const double qfac = pixdim[0] < 0 ? -1.0 : 1.0;
    for (int axis = 0; axis < 3; ++axis)
      for (int w = 0; w < 3; ++w)
        volume.axes[axis][w] = rotation[w][axis] * pixdim[axis + 1] * (axis == 2 ? qfac : 1.0);
    // The qform places the first voxel at the three floats stored after the quaternion.
    for (int w = 0; w < 3; ++w) volume.origin[w] = header.number(268 + 4 * w);
    return;
  }
  // With neither form set, the axes are the index axes scaled by the cleaned voxel sizes, and the
  // origin keeps its default.
  for (int axis = 0; axis < 3; ++axis)
    for (int w = 0; w < 3; ++w) volume.axes[axis][w] = axis == w ? pixdim[axis + 1] : 0.0;
}

// The steps follow the stream's order: header, extension bytes, samples, then the end of a
// compressed stream. Each failure ends the read with a message that starts with 'nifti: '.
Result ReadNifti(ByteSource& source) {
  NiftiStream stream(source);
  std::string error;
  char headerBytes[kHeaderBytes];
  size_t got = 0;
  if (!stream.read(std::as_writable_bytes(std::span(headerBytes)), got, error)) return Result::Failure("nifti: " + error);
  // A file shorter than the header still reads without failure, with got below 348, so the length
  // is checked here.
  if (got < kHeaderBytes)
    return Result::Failure("nifti: the file has " + std::to_string(got) + " bytes, fewer than the 348 of a NIfTI-1 header");
  const std::string_view bytes(headerBytes, kHeaderBytes);
  // The first field is the header size, 348. Read in machine order, it shows whether the file's
  // order matches; after its four bytes are reversed, it shows whether the file has the other
  // order. Any other value is not NIfTI-1.
  int32_t headerSize;
  std::memcpy(&headerSize, bytes.data(), sizeof headerSize);
  bool swap = false;
  if (headerSize != 348) {
    std::reverse(reinterpret_cast<unsigned char*>(&headerSize), reinterpret_cast<unsigned char*>(&headerSize) + 4);
    if (headerSize != 348) return Result::Failure("nifti: not a NIfTI-1 file (the header does not start with its size, 348)");
    swap = true;
  }
  // The magic fills the last four bytes of the header; 'ni1' marks a header whose samples are kept
  // elsewhere.
  const std::string_view magic = bytes.substr(344, 4);
  if (magic == std::string_view("ni1\0", 4))
    return Result::Failure("nifti: the header says the samples are in a separate .img file; only single-file .nii volumes are read");
  if (magic != std::string_view("n+1\0", 4)) return Result::Failure("nifti: the header lacks the NIfTI-1 magic 'n+1'");
  const HeaderView header(bytes, swap);

  // dim[0] says how many of the sizes that follow count; axes beyond it are taken as size 1.
  const int16_t dimensions = header.shortAt(40);
  if (dimensions < 1 || dimensions > 7)
    return Result::Failure("nifti: dim[0] is " + std::to_string(dimensions) + "; it must be 1 to 7");
  OrientedVolume volume;
  uint64_t samples = 1;
  // Only the first three axes are read, so the product covers one volume and a fourth dimension's
  // later volumes are never reached. Three int16 sizes multiply to far below 2^64.
  for (int axis = 0; axis < 3; ++axis) {
    const int16_t count = axis < dimensions ? header.shortAt(42 + 2 * axis) : 1;
    if (count < 1) return Result::Failure("nifti: dim[" + std::to_string(axis + 1) + "] is " + std::to_string(count) + "; sizes must be at least 1");
    volume.counts[axis] = count;
    samples *= static_cast<uint64_t>(count);
  }
  const int16_t code = header.shortAt(70);
  const NiftiType* type = nullptr;
  for (const NiftiType& known : kTypes)
    if (known.code == code) type = &known;
  if (!type)
    return Result::Failure("nifti: datatype " + std::to_string(code) +
                           " is not read (uint8, int8, int16, uint16, int32, uint32, float32 or float64)");
  // For a compressed file, vox_offset can only be bounded by the inflation limit, because its size
  // is not known until it is inflated.
  const std::optional<uint64_t> fileSize = stream.knownSize();
  const float offsetNumber = header.number(108);
  const float sizeLimit = static_cast<float>(fileSize ? *fileSize : kMaxInflatedBytes);
  // The negated comparison also refuses a NaN offset, which compares false with everything.
  if (!(offsetNumber >= 0) || offsetNumber > sizeLimit)
    return Result::Failure("nifti: vox_offset " + std::to_string(offsetNumber) + " lies outside the file");
  // The whole part of the float vox_offset is taken, and an offset inside the header is raised to
  // 348, since the stream has already moved past it. An offset of 352 leaves four extension bytes
  // to pass over.
  const size_t offset = std::max<size_t>(static_cast<size_t>(offsetNumber), kHeaderBytes);
  // This is checked before needed is formed or any array is made; at most 2^31 samples of at most
  // 8 bytes keeps needed far from overflow.
  if (samples > kMaxSamples) return Result::Failure("nifti: the volume has " + std::to_string(samples) + " samples, more than this program reads");
  const uint64_t needed = samples * data::SizeOf(type->type);
  auto truncated = [&](uint64_t available) {
    return Result::Failure("nifti: truncated data: " + std::to_string(volume.counts[0]) + "x" + std::to_string(volume.counts[1]) +
                           "x" + std::to_string(volume.counts[2]) + " " + type->name + " samples need " + std::to_string(needed) +
                           " bytes after offset " + std::to_string(offset) + ", the file has " + std::to_string(available));
  };
  // Only a plain file is checked here; offset is compared first so that the subtraction cannot
  // wrap. A compressed file is measured after reading, by the bytes it produced.
  if (fileSize && (offset > *fileSize || needed > *fileSize - offset))
    return truncated(*fileSize > offset ? *fileSize - offset : 0);

  // Extensions between the header and the samples are passed over.
  std::byte skipped[1 << 16];
  // Extension bytes are read into a 64 KiB scratch buffer a piece at a time and dropped; the got
  // of the last read is what is subtracted.
  for (size_t left = offset - kHeaderBytes; left > 0; left -= got) {
    const std::span<std::byte> piece = std::span(skipped).first(std::min(left, sizeof skipped));
    if (!stream.read(piece, got, error)) return Result::Failure("nifti: " + error);
    if (got < piece.size()) return Result::Failure("nifti: vox_offset " + std::to_string(offsetNumber) + " lies outside the file");
  }
  // Samples the header scales become floats as they are read.
  const float slope = header.number(112), intercept = header.number(116);
  // Scaling applies only when the slope is nonzero, both values are finite, and they are not slope
  // 1 with intercept 0; otherwise the samples keep their stored type.
  const bool scaled = slope != 0 && std::isfinite(slope) && std::isfinite(intercept) && (slope != 1 || intercept != 0);
  const data::SampleType gridType = scaled ? data::SampleType::kFloat : type->type;
  Placement(header, volume);
  // A volume whose axes the grid cannot take is still read: faults of its
  // data are reported before the axes'.
  std::string placementError;
  data::ScalarGrid grid;
  GridPlacement placement;
  placement.start(volume, gridType, grid, placementError);
  uint64_t produced = 0;
  std::optional<ScalingReader> scaling;
  // The reader is made only for scaled volumes, and it reads from the same stream, which by now
  // stands after the extension bytes.
  if (scaled) scaling.emplace(stream, type->type, samples, swap, slope, intercept);
  // ReadPlacedSamples gets either the scaled floats or the stream's own bytes through one
  // signature.
  const ReadPiece read = [&](std::span<std::byte> into, size_t& pieceGot, std::string& readError) {
    return scaling ? scaling->read(into, pieceGot, readError) : stream.read(into, pieceGot, readError);
  };
  // ScalingReader swaps scaled samples before converting them, so the placed floats must not be
  // swapped again.
  if (!ReadPlacedSamples(placement, grid.samples, swap && !scaled, read, produced, error))
    return Result::Failure("nifti: " + error);
  // produced counted float bytes, so for scaled data it is replaced by the stored bytes consumed,
  // to match needed: 100 int16 samples need 200 bytes yet produce 400 bytes of floats.
  if (scaling) produced = scaling->storedBytes();
  // Truncation is reported before the compressed stream is finished, so a short file gets the byte
  // counts rather than an inflate error.
  if (produced < needed) return truncated(produced);
  if (!stream.finish(error)) return Result::Failure("nifti: " + error);
  if (!placementError.empty()) return Result::Failure("nifti: " + placementError);
  // A spacing too small or too large for a float ends up zero or infinite.
  if (!data::IsWellFormed(grid))
    return Result::Failure("nifti: the voxel spacing is not a positive finite number once placed");
  return Result{std::move(grid), {}};
}

}  // namespace

// Parses a file that is held in memory.
ParseResult<data::ScalarGrid> ParseNifti(std::string_view bytes) {
  ByteSource source(bytes);
  return ReadNifti(source);
}

// The same reader, run over the open file.
ParseResult<data::ScalarGrid> LoadNiftiFile(InputFile& file) {
  ByteSource source(file);
  return ReadNifti(source);
}

}  // namespace Qorn::io
