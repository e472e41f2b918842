#include "tesk/io/nifti_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "tesk/core/work_monitor.h"
#include "tesk/io/grid_placement.h"
#include "tesk/io/gzip_data.h"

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
  HeaderView(std::string_view bytes, bool swap) : bytes_(bytes), swap_(swap) {}
  template <class T>
  T at(size_t offset) const {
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

struct SampleType {
  int16_t code;
  const char* name;
  size_t bytes;
};
constexpr SampleType kTypes[] = {{2, "uint8", 1},   {256, "int8", 1},    {4, "int16", 2},  {512, "uint16", 2},
                                 {8, "int32", 4},   {768, "uint32", 4},  {16, "float32", 4}, {64, "float64", 8}};

template <class T>
float Sample(const char* at, bool swap) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, at, sizeof raw);
  if (swap) std::reverse(raw, raw + sizeof raw);
  T value;
  std::memcpy(&value, raw, sizeof value);
  return static_cast<float>(value);
}

float ReadSample(int16_t code, const char* at, bool swap) {
  switch (code) {
    case 2: return Sample<uint8_t>(at, swap);
    case 256: return Sample<int8_t>(at, swap);
    case 4: return Sample<int16_t>(at, swap);
    case 512: return Sample<uint16_t>(at, swap);
    case 8: return Sample<int32_t>(at, swap);
    case 768: return Sample<uint32_t>(at, swap);
    case 16: return Sample<float>(at, swap);
    default: return Sample<double>(at, swap);
  }
}

// The index-to-world map: sform, else qform, else voxel sizes.
void Placement(const HeaderView& header, OrientedVolume& volume) {
  double pixdim[4];
  for (int i = 0; i < 4; ++i) pixdim[i] = header.number(76 + 4 * i);
  if (header.shortAt(254) > 0) {
    for (int w = 0; w < 3; ++w) {
      for (int axis = 0; axis < 3; ++axis) volume.axes[axis][w] = header.number(280 + 16 * w + 4 * axis);
      volume.origin[w] = header.number(280 + 16 * w + 12);
    }
    return;
  }
  for (int axis = 0; axis < 3; ++axis) {
    const double size = std::abs(pixdim[axis + 1]);
    pixdim[axis + 1] = size > 0 && std::isfinite(size) ? size : 1.0;
  }
  if (header.shortAt(252) > 0) {
    const double b = header.number(256), c = header.number(260), d = header.number(264);
    const double a = std::sqrt(std::max(0.0, 1.0 - (b * b + c * c + d * d)));
    const double rotation[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                                   {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                                   {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b}};
    const double qfac = pixdim[0] < 0 ? -1.0 : 1.0;
    for (int axis = 0; axis < 3; ++axis)
      for (int w = 0; w < 3; ++w)
        volume.axes[axis][w] = rotation[w][axis] * pixdim[axis + 1] * (axis == 2 ? qfac : 1.0);
    for (int w = 0; w < 3; ++w) volume.origin[w] = header.number(268 + 4 * w);
    return;
  }
  for (int axis = 0; axis < 3; ++axis)
    for (int w = 0; w < 3; ++w) volume.axes[axis][w] = axis == w ? pixdim[axis + 1] : 0.0;
}

Result ParseUncompressed(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes)
    return Result::Failure("nifti: the file has " + std::to_string(bytes.size()) + " bytes, fewer than the 348 of a NIfTI-1 header");
  int32_t headerSize;
  std::memcpy(&headerSize, bytes.data(), sizeof headerSize);
  bool swap = false;
  if (headerSize != 348) {
    std::reverse(reinterpret_cast<unsigned char*>(&headerSize), reinterpret_cast<unsigned char*>(&headerSize) + 4);
    if (headerSize != 348) return Result::Failure("nifti: not a NIfTI-1 file (the header does not start with its size, 348)");
    swap = true;
  }
  const std::string_view magic = bytes.substr(344, 4);
  if (magic == std::string_view("ni1\0", 4))
    return Result::Failure("nifti: the header says the samples are in a separate .img file; only single-file .nii volumes are read");
  if (magic != std::string_view("n+1\0", 4)) return Result::Failure("nifti: the header lacks the NIfTI-1 magic 'n+1'");
  const HeaderView header(bytes, swap);

  const int16_t dimensions = header.shortAt(40);
  if (dimensions < 1 || dimensions > 7)
    return Result::Failure("nifti: dim[0] is " + std::to_string(dimensions) + "; it must be 1 to 7");
  OrientedVolume volume;
  uint64_t samples = 1;
  for (int axis = 0; axis < 3; ++axis) {
    const int16_t count = axis < dimensions ? header.shortAt(42 + 2 * axis) : 1;
    if (count < 1) return Result::Failure("nifti: dim[" + std::to_string(axis + 1) + "] is " + std::to_string(count) + "; sizes must be at least 1");
    volume.counts[axis] = count;
    samples *= static_cast<uint64_t>(count);
  }
  const int16_t code = header.shortAt(70);
  const SampleType* type = nullptr;
  for (const SampleType& known : kTypes)
    if (known.code == code) type = &known;
  if (!type)
    return Result::Failure("nifti: datatype " + std::to_string(code) +
                           " is not read (uint8, int8, int16, uint16, int32, uint32, float32 or float64)");
  const float offsetNumber = header.number(108);
  if (!(offsetNumber >= 0) || offsetNumber > static_cast<float>(bytes.size()))
    return Result::Failure("nifti: vox_offset " + std::to_string(offsetNumber) + " lies outside the file");
  const size_t offset = std::max<size_t>(static_cast<size_t>(offsetNumber), kHeaderBytes);
  if (samples > kMaxSamples) return Result::Failure("nifti: the volume has " + std::to_string(samples) + " samples, more than this program reads");
  const uint64_t needed = samples * type->bytes;
  if (offset > bytes.size() || needed > bytes.size() - offset)
    return Result::Failure("nifti: truncated data: " + std::to_string(volume.counts[0]) + "x" + std::to_string(volume.counts[1]) +
                           "x" + std::to_string(volume.counts[2]) + " " + type->name + " samples need " + std::to_string(needed) +
                           " bytes after offset " + std::to_string(offset) + ", the file has " +
                           std::to_string(bytes.size() > offset ? bytes.size() - offset : 0));

  float slope = header.number(112), intercept = header.number(116);
  const bool scaled = slope != 0 && std::isfinite(slope) && std::isfinite(intercept);
  if (!scaled) slope = 1, intercept = 0;
  volume.samples.resize(samples);
  const char* at = bytes.data() + offset;
  WorkTracker tracker(samples, "reading the samples");
  for (uint64_t i = 0; i < samples; ++i, at += type->bytes) {
    tracker.reach(i);
    volume.samples[i] = ReadSample(code, at, swap) * slope + intercept;
  }
  Placement(header, volume);

  data::ScalarGrid grid;
  std::string error;
  if (!PlaceOnWorldAxes(volume, grid, error)) return Result::Failure("nifti: " + error);
  // A spacing too small or too large for a float ends up zero or infinite.
  if (!data::IsWellFormed(grid))
    return Result::Failure("nifti: the voxel spacing is not a positive finite number once placed");
  return Result{std::move(grid), {}};
}

}  // namespace

ParseResult<data::ScalarGrid> ParseNifti(std::string_view bytes) {
  if (!IsGzip(bytes)) return ParseUncompressed(bytes);
  std::string inflated, error;
  if (!Gunzip(bytes, kMaxInflatedBytes, inflated, error)) return Result::Failure("nifti: " + error);
  return ParseUncompressed(inflated);
}

}  // namespace Qorn::io
