// Volumes whose files store their axes in another order or sense than the
// grid's, as scanners' converters and segmentation tools write sagittal and
// flipped series: every sample lands at the grid point of its world
// position, whether the data is raw, gzip or text, and such a volume costs
// no more memory than one stored in the grid's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tesk/data/scalar_grid.h"
#include "tesk/io/data_formats.h"
#include "tests/tesk/io/gzip_fixture.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using data::SampleType;
using io_test::Gzip;

// A file's volume: its counts, the map from its index to the RAS world, and
// the value of its n-th sample in the file's order.
struct FileVolume {
  std::array<int, 3> counts;
  std::array<std::array<double, 3>, 3> axes;  // RAS world step of each index axis
  std::array<double, 3> origin;               // RAS
  SampleType type;

  size_t size() const { return static_cast<size_t>(counts[0]) * counts[1] * counts[2]; }
  // Distinct over long runs, spread over the type's range.
  double value(size_t n) const {
    if (type == SampleType::kUint8) return static_cast<double>((n * 31) % 251);
    return static_cast<double>(static_cast<int64_t>((n * 7919) % 60000) - 30000);
  }
  std::string samples(bool bigEndian = false) const {
    std::string bytes;
    bytes.reserve(size() * 2);
    for (size_t n = 0; n < size(); ++n) {
      if (type == SampleType::kUint8) {
        bytes.push_back(static_cast<char>(value(n)));
        continue;
      }
      const auto sample = static_cast<uint16_t>(static_cast<int16_t>(value(n)));
      bytes.push_back(static_cast<char>(bigEndian ? sample >> 8 : sample & 0xff));
      bytes.push_back(static_cast<char>(bigEndian ? sample & 0xff : sample >> 8));
    }
    return bytes;
  }
  std::string text() const {
    std::string words;
    for (size_t n = 0; n < size(); ++n) words += std::to_string(static_cast<int64_t>(value(n))) + (n % 7 == 6 ? "\n" : " ");
    return words + "\n";
  }
};

std::string Vector(const std::array<double, 3>& v) {
  auto number = [](double x) {
    std::string text = std::to_string(x);
    return text.substr(0, text.find_last_not_of('0') + 1);
  };
  return "(" + number(v[0]) + "," + number(v[1]) + "," + number(v[2]) + ")";
}

// An int16 NRRD as segmentation tools write it, in LPS: its x and y are RAS's negated.
std::string LpsNrrd(const FileVolume& volume, const std::string& endian, const std::string& encoding) {
  auto lps = [](std::array<double, 3> v) { return Vector({-v[0], -v[1], v[2]}); };
  std::string bytes = "NRRD0005\n# sagittal series\ntype: short\ndimension: 3\nspace: left-posterior-superior\nsizes: " +
                      std::to_string(volume.counts[0]) + " " + std::to_string(volume.counts[1]) + " " +
                      std::to_string(volume.counts[2]) + "\nspace directions: " + lps(volume.axes[0]) + " " +
                      lps(volume.axes[1]) + " " + lps(volume.axes[2]) +
                      "\nkinds: domain domain domain\nendian: " + endian + "\nencoding: " + encoding +
                      "\nspace origin: " + lps(volume.origin) + "\n\n";
  if (encoding == "ascii") return bytes + volume.text();
  const std::string samples = volume.samples(endian == "big");
  return bytes + (encoding == "gzip" ? Gzip(samples) : samples);
}

// A NIfTI-1 file whose sform is the volume's map, as converters write it,
// its samples scaled by slope and intercept when slope is not 0.
std::string SformNifti(const FileVolume& volume, float slope = 0, float intercept = 0) {
  io_test::NiftiHeader header{.counts = {static_cast<int16_t>(volume.counts[0]), static_cast<int16_t>(volume.counts[1]),
                                         static_cast<int16_t>(volume.counts[2])},
                              .datatype = static_cast<int16_t>(volume.type == SampleType::kUint8 ? 2 : 4),
                              .bits_per_sample = static_cast<int16_t>(volume.type == SampleType::kUint8 ? 8 : 16),
                              .spacing = {1, 1, 1},
                              .slope = slope,
                              .intercept = intercept,
                              .sform = {}};
  for (int w = 0; w < 3; ++w) {
    for (int axis = 0; axis < 3; ++axis) header.sform[w][axis] = static_cast<float>(volume.axes[axis][w]);
    header.sform[w][3] = static_cast<float>(volume.origin[w]);
  }
  return io_test::NiftiFile(header, volume.samples());
}

// Sagittal: the file's rows run from the top of the head down, its columns
// from back to front, its slices from left to right.
FileVolume Sagittal(std::array<int, 3> counts, SampleType type) {
  return {counts, {{{0, 0, -1.5}, {0, 0.75, 0}, {1.25, 0, 0}}}, {-90.5, -120, 80.25}, type};
}

// As radiological converters store it: x runs from the right to the left.
FileVolume FlippedX(std::array<int, 3> counts, SampleType type) {
  return {counts, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 2}}}, {40, -30, 10}, type};
}

class VolumePlacementTest : public io_test::IoSceneTest {};

TEST_F(VolumePlacementTest, EverySampleLandsAtTheGridPointOfItsWorldPosition) {
  // Big ones pass through several of the reader's pieces, which end inside rows.
  const std::array<int, 3> big{200, 160, 80}, small{5, 4, 3};
  const FileVolume bigSagittal = Sagittal(big, SampleType::kInt16), smallSagittal = Sagittal(small, SampleType::kInt16);
  const struct {
    std::string name;
    FileVolume volume;
    std::string bytes;
    float slope = 1, intercept = 0;
  } kCases[] = {
      {"sagittal_big_endian.nrrd", smallSagittal, LpsNrrd(smallSagittal, "big", "raw")},
      {"sagittal_text.nrrd", smallSagittal, LpsNrrd(smallSagittal, "little", "ascii")},
      {"sagittal_raw.nrrd", bigSagittal, LpsNrrd(bigSagittal, "little", "raw")},
      {"sagittal_gzip.nrrd", bigSagittal, LpsNrrd(bigSagittal, "big", "gzip")},
      {"sagittal.nii", bigSagittal, SformNifti(bigSagittal)},
      {"sagittal.nii.gz", bigSagittal, Gzip(SformNifti(bigSagittal))},
      {"flipped.nii", FlippedX(small, SampleType::kUint8), SformNifti(FlippedX(small, SampleType::kUint8))},
      {"flipped_big.nii.gz", FlippedX(big, SampleType::kInt16), Gzip(SformNifti(FlippedX(big, SampleType::kInt16)))},
      {"scaled_sagittal.nii.gz", bigSagittal, Gzip(SformNifti(bigSagittal, 0.25f, 7)), 0.25f, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    io_test::WriteFile(Path(c.name), c.bytes);
    const io::DataParse parse = io::LoadDataFile(Path(c.name));
    ASSERT_EQ(parse.error, "");
    const data::ScalarGrid& grid = *std::get<data::SharedScalarGrid>(parse.data);
    ASSERT_EQ(grid.type(), c.slope == 1 ? c.volume.type : SampleType::kFloat);
    ASSERT_EQ(grid.samples.size(), c.volume.size());
    const FileVolume& volume = c.volume;
    size_t n = 0, wrong = 0;
    for (int k = 0; k < volume.counts[2]; ++k)
      for (int j = 0; j < volume.counts[1]; ++j)
        for (int i = 0; i < volume.counts[0]; ++i, ++n) {
          int at[3];
          for (int w = 0; w < 3; ++w) {
            const double world = volume.origin[w] + i * volume.axes[0][w] + j * volume.axes[1][w] + k * volume.axes[2][w];
            at[w] = static_cast<int>(std::lround((world - grid.origin[w]) / grid.spacing[w]));
          }
          ASSERT_TRUE(at[0] >= 0 && at[0] < grid.nx && at[1] >= 0 && at[1] < grid.ny && at[2] >= 0 && at[2] < grid.nz)
              << "sample " << i << "," << j << "," << k << " falls outside the grid";
          const float want = static_cast<float>(volume.value(n)) * c.slope + c.intercept;
          if (grid.value(at[0], at[1], at[2]) != want && ++wrong <= 3)
            ADD_FAILURE() << "sample " << i << "," << j << "," << k << " is " << grid.value(at[0], at[1], at[2])
                          << " at its place, not " << want;
        }
    EXPECT_EQ(wrong, 0u);
    std::filesystem::remove(Path(c.name));
  }
}

TEST_F(VolumePlacementTest, AReorderedOrScaledVolumeCostsItsSampleBytes) {
  if (io_test::StatusKilobytes("VmHWM") < 0) GTEST_SKIP() << "this system does not report peak memory";
  const FileVolume volume = Sagittal({512, 512, 80}, SampleType::kInt16);  // 40 MiB of samples
  const struct {
    std::string name, bytes;
    size_t gridBytesPerSample;
    float slope, intercept;
  } kCases[] = {
      {"sagittal.nrrd", LpsNrrd(volume, "little", "raw"), 2, 1, 0},
      {"sagittal.nii.gz", Gzip(SformNifti(volume), 1), 2, 1, 0},
      // Scaled samples become floats, read a piece at a time: the floats are all the memory they take.
      {"scaled.nii", SformNifti(volume, 0.5f, -3), 4, 0.5f, -3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    io_test::WriteFile(Path(c.name), c.bytes);
    const long before = io_test::StatusKilobytes("VmRSS");
    io_test::ResetPeakMemory();
    io::DataParse parse = io::LoadDataFile(Path(c.name));
    const long peak = io_test::StatusKilobytes("VmHWM");
    ASSERT_EQ(parse.error, "");
    const data::ScalarGrid& grid = *std::get<data::SharedScalarGrid>(parse.data);
    // The file's first sample is the top of the head at the back of its first slice.
    EXPECT_EQ(grid.value(0, 0, grid.nz - 1), static_cast<float>(volume.value(0)) * c.slope + c.intercept);
    const long sampleKilobytes = static_cast<long>(volume.size() * c.gridBytesPerSample / 1024);
    EXPECT_LE(peak - before, sampleKilobytes * 11 / 10 + 4096) << "peak " << peak << " KiB, before " << before << " KiB";
    EXPECT_GE(peak - before, sampleKilobytes * 9 / 10) << "the samples were read into memory";
    parse = {};
    std::filesystem::remove(Path(c.name));
  }
}

}  // namespace
