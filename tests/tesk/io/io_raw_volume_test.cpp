// Raw volumes: the layout a file's name and the text beside it give, .raw
// files through the ordinary loader, and the Files/RawVolume object that
// reads any layout its inputs describe.
//
// fixtures/vtk_ramp_6x5x4_int16.raw, vtk_wind.raw (+ vtk_wind.txt) and
// vtk_slab.raw (+ vtk_slab.raw.txt) are committed: VTK's vtkImageWriter wrote
// their samples, fixtures/make_raw_fixtures.py their texts. The other files
// are written by the tests themselves: a raw file is its samples' bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/raw_volume_layout.h"
#include "tesk/io/raw_volume_object.h"
#include "tesk/io/run_script.h"
#include "tesk/io/scene_script.h"
#include "tesk/values/action.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using data::SampleType;
using io::RawVolumeLayout;
using io::RawVolumeLayoutOf;

// Builds the path of a committed fixture under the source tree.
std::string FixturePath(const char* file) { return std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/" + file; }

// The samples make_raw_fixtures.py writes: distinct, in the file's order.
double FixtureValue(std::size_t index, int component, double low) {
  // Interleaves components as index * 3 + component, then reduces mod 211. Worked values: index 0
  // gives low, index 1 gives 111 + low, and index 2 gives 222 % 211 = 11 + low. Every value lies
  // from low to low + 210.
  return static_cast<double>((index * 3 + static_cast<std::size_t>(component)) * 37 % 211) + low;
}

// count samples of type T, value(i) = FixtureValue(i, 0, low), in the byte order asked for.
template <class T>
std::string Samples(std::size_t count, double low, bool bigEndian = false) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    const T value = static_cast<T>(FixtureValue(i, 0, low));
    char at[sizeof(T)];
    std::memcpy(at, &value, sizeof(T));
    // Reversing a value's bytes swaps its byte order.
    if (bigEndian) std::reverse(at, at + sizeof(T));
    bytes.append(at, sizeof(T));
  }
  return bytes;
}

// The values a reader should produce for Samples(count, low), as floats.
std::vector<float> Expected(std::size_t count, double low) {
  std::vector<float> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(static_cast<float>(FixtureValue(i, 0, low)));
  return values;
}

// The parse's grid, or null when the parse holds another kind of data or failed.
std::shared_ptr<const data::ScalarGrid> GridOf(const io::DataParse& parse) {
  const auto* grid = std::get_if<data::SharedScalarGrid>(&parse.data);
  return grid ? *grid : nullptr;
}

// ---- the layout a name and a text give ----

TEST(RawVolumeLayoutTest, NamesGiveCountsTypeComponentsAndTheFieldName) {
  // A name gives a layout only as NAME_XxYxZ_TYPE, with an optional _scalarN where N runs from 1
  // to 9. The directory part is dropped, and upper-case type and extension are accepted. Refused:
  // a missing or fourth axis, uint12, a bare "float", an empty or missing name part, zero,
  // negative or overflowing counts (3000000000 is past int), scalar0, scalar10, a bare "scalar",
  // "+3", and stray spaces.
  const struct {
    const char* file;
    const char* field;  // nullptr: the name gives no layout
    std::array<int, 3> counts;
    SampleType type;
    int components;
  } kCases[] = {
      {"bonsai_256x256x256_uint8.raw", "bonsai", {256, 256, 256}, SampleType::kUint8, 1},
      {"a_1x2x3_int8.raw", "a", {1, 2, 3}, SampleType::kInt8, 1},
      {"a_4x5x6_uint16.raw", "a", {4, 5, 6}, SampleType::kUint16, 1},
      {"a_4x5x6_int16.raw", "a", {4, 5, 6}, SampleType::kInt16, 1},
      {"a_4x5x6_uint32.raw", "a", {4, 5, 6}, SampleType::kUint32, 1},
      {"a_4x5x6_int32.raw", "a", {4, 5, 6}, SampleType::kInt32, 1},
      {"a_4x5x6_float32.raw", "a", {4, 5, 6}, SampleType::kFloat, 1},
      {"a_4x5x6_float64.raw", "a", {4, 5, 6}, SampleType::kDouble, 1},
      {"tornado_64x64x64_float32_scalar3.raw", "tornado", {64, 64, 64}, SampleType::kFloat, 3},
      {"stress_8x8x8_float64_scalar9.raw", "stress", {8, 8, 8}, SampleType::kDouble, 9},
      {"vis_male_128x256x256_uint8.raw", "vis_male", {128, 256, 256}, SampleType::kUint8, 1},
      {"/data/sets/neghip_64x64x64_uint8.raw", "neghip", {64, 64, 64}, SampleType::kUint8, 1},
      {"Head_MRI_2x2x2_UINT8.RAW", "Head_MRI", {2, 2, 2}, SampleType::kUint8, 1},
      {"bonsai.raw", nullptr, {}, {}, 0},
      {"bonsai_256x256_uint8.raw", nullptr, {}, {}, 0},
      {"bonsai_256x256x256x2_uint8.raw", nullptr, {}, {}, 0},
      {"bonsai_256x256x256_uint12.raw", nullptr, {}, {}, 0},
      {"bonsai_256x256x256_float.raw", nullptr, {}, {}, 0},  // a C name, not a TYPE
      {"_256x256x256_uint8.raw", nullptr, {}, {}, 0},
      {"256x256x256_uint8.raw", nullptr, {}, {}, 0},
      {"b_0x2x2_uint8.raw", nullptr, {}, {}, 0},
      {"b_2xx2_uint8.raw", nullptr, {}, {}, 0},
      {"b_-2x2x2_uint8.raw", nullptr, {}, {}, 0},
      {"b_3000000000x2x2_uint8.raw", nullptr, {}, {}, 0},
      {"b_2x2x2_float32_scalar0.raw", nullptr, {}, {}, 0},
      {"b_2x2x2_float32_scalar10.raw", nullptr, {}, {}, 0},
      {"b_2x2x2_float32_scalar.raw", nullptr, {}, {}, 0},
      {"b_2x2x2_uint8_scalar+3.raw", nullptr, {}, {}, 0},
      {"b_ 2x2x2_uint8.raw", nullptr, {}, {}, 0},
      {"b_2 x2x2_uint8.raw", nullptr, {}, {}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    // std::nullopt means no text lies beside the file, so the name alone has to give the layout.
    const auto layout = RawVolumeLayoutOf(c.file, std::nullopt);
    if (!c.field) {
      EXPECT_EQ(layout.error,
                "raw: the layout of the samples cannot be told: the name is not NAME_XxYxZ_TYPE.raw and no text lies "
                "beside the file; read it with a Files/RawVolume object, whose FileName, Dimensions, SampleType, "
                "ByteOrder, Components, Spacing, Origin and HeaderBytes say how its samples lie");
      continue;
    }
    ASSERT_EQ(layout.error, "");
    EXPECT_EQ(layout.value.name, c.field);
    EXPECT_EQ(layout.value.counts, c.counts);
    EXPECT_EQ(layout.value.type, c.type);
    EXPECT_EQ(layout.value.components, c.components);
    // A name says nothing of byte order, spacing or origin, so these keep their defaults: little
    // endian, spacing 1 1 1, origin 0 0 0.
    EXPECT_FALSE(layout.value.bigEndian);
    EXPECT_EQ(layout.value.spacing, (std::array<double, 3>{1, 1, 1}));
    EXPECT_EQ(layout.value.origin, (std::array<double, 3>{0, 0, 0}));
  }
}

TEST(RawVolumeLayoutTest, TheTextBesideGivesOrRefinesTheLayout) {
  // Only the name and counts are set, yet the first case expects this layout for "unsigned char".
  // So a default RawVolumeLayout has type kUint8 and one component.
  RawVolumeLayout plain;  // what a text of type and extent alone gives a file named "plain.raw"
  plain.name = "plain";
  plain.counts = {4, 3, 2};
  // Copies plain and applies one change, so each case states only how it differs.
  auto with = [&plain](auto change) {
    RawVolumeLayout layout = plain;
    change(layout);
    return layout;
  };
  const std::string extent = "Data Extent: 4x3x2\n";
  const std::string untold =
      "raw: the layout of the samples cannot be told: the text beside the file gives no 'Data Extent' or no 'Data "
      "Scalar Type'; read it with a Files/RawVolume object, whose FileName, Dimensions, SampleType, ByteOrder, "
      "Components, Spacing, Origin and HeaderBytes say how its samples lie";
  // The cases show the following. Keys are matched without regard to case, CRLF endings and extra
  // spaces are accepted, and extents may be written "4x3x2" or "4 3 2". The last byte-order line
  // wins. Spacing accepts x, spaces, commas and exponents. Unknown lines are ignored, and a text
  // refines what the name says. A missing extent or type leaves the layout untold. Each bad line
  // is quoted in its error, with a long one cut off after "...".
  const struct {
    const char* file;
    std::string text;
    std::optional<RawVolumeLayout> layout;  // nothing: fails with error
    std::string error;
  } kCases[] = {
      {"plain.raw", extent + "Data Scalar Type: unsigned char\n", plain, ""},
      {"plain.raw", extent + "Data Scalar Type: char\n", with([](auto& l) { l.type = SampleType::kInt8; }), ""},
      {"plain.raw", extent + "Data Scalar Type: short\n", with([](auto& l) { l.type = SampleType::kInt16; }), ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned short\n", with([](auto& l) { l.type = SampleType::kUint16; }), ""},
      {"plain.raw", extent + "Data Scalar Type: int\n", with([](auto& l) { l.type = SampleType::kInt32; }), ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned int\n", with([](auto& l) { l.type = SampleType::kUint32; }), ""},
      {"plain.raw", extent + "Data Scalar Type: float\n", with([](auto& l) { l.type = SampleType::kFloat; }), ""},
      {"plain.raw", extent + "Data Scalar Type: double\n", with([](auto& l) { l.type = SampleType::kDouble; }), ""},
      {"plain.raw", extent + "Data Scalar Type: float32\n", with([](auto& l) { l.type = SampleType::kFloat; }), ""},
      {"plain.raw", "data scalar type:  Unsigned Char \r\nDATA EXTENT: 4 3 2\r\n", plain, ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Byte Order: big Endian\n",
       with([](auto& l) { l.bigEndian = true; }), ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Byte Order: BigEndian\nData Byte Order: little Endian\n",
       plain, ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Spacing: 1x1x1\n", plain, ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Spacing: 1 1 1\n", plain, ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Spacing: 1.0x2x0.5\n",
       with([](auto& l) { l.spacing = {1, 2, 0.5}; }), ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Spacing: 0.25, 2e1, 3\n",
       with([](auto& l) { l.spacing = {0.25, 20, 3}; }), ""},
      {"plain.raw", extent + "Data Scalar Type: unsigned char\nData Origin: -1x0.5x7\n",
       with([](auto& l) { l.origin = {-1, 0.5, 7}; }), ""},
      {"plain.raw", "Data Scalar Type: unsigned char\nData Spacing: 2 1 0.5\nData Extent: 10 13 0 2 -4 -3\n",
       with([](auto& l) {
         l.spacing = {2, 1, 0.5};
         // A six-number extent gives index ranges: 10..13, 0..2 and -4..-3 give counts 4, 3, 2.
         // The origin is each first index times its spacing: 10 * 2 = 20, 0 * 1 = 0, -4 * 0.5 =
         // -2.
         l.origin = {20, 0, -2};
       }),
       ""},
      {"plain.raw", extent + "Data Scalar Type: float\nNumber of Scalar Components: 3\n",
       with([](auto& l) {
         l.type = SampleType::kFloat;
         l.components = 3;
       }),
       ""},
      {"plain.raw", "Description: wind over a ridge\nsource: a simulation\n" + extent + "Data Scalar Type: unsigned char\n",
       plain, ""},
      // The text refines what the name says.
      {"tornado_4x3x2_float32_scalar3.raw", "Data Byte Order: big Endian\nData Spacing: 2x2x2\n",
       with([](auto& l) {
         l.name = "tornado";
         l.type = SampleType::kFloat;
         l.components = 3;
         l.bigEndian = true;
         l.spacing = {2, 2, 2};
       }),
       ""},
      {"plain.raw", "Data Scalar Type: unsigned char\n", std::nullopt,
       untold},
      {"plain.raw", extent, std::nullopt,
       untold},
      {"plain.raw", extent + "Data Scalar Type: long\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Scalar Type: long': the type is none of char, unsigned "
       "char, short, unsigned short, int, unsigned int, float, double"},
      {"plain.raw", extent + "Data Scalar Type: float\nData Byte Order: middle Endian\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Byte Order: middle Endian': the byte order is neither "
       "little Endian nor big Endian"},
      {"plain.raw", extent + "Data Scalar Type: float\nData Spacing: 1x0x1\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Spacing: 1x0x1': the spacing must be three positive numbers"},
      {"plain.raw", extent + "Data Scalar Type: float\nData Spacing: 1x1\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Spacing: 1x1': the spacing must be three positive numbers"},
      {"plain.raw", "Data Scalar Type: float\nData Extent: 4x0x2\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Extent: 4x0x2': an axis holds no samples, or more than "
       "this program reads"},
      {"plain.raw", "Data Scalar Type: float\nData Extent: 0 -9223372036854775807 0 1 0 1\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Extent: 0 -9223372036854775807 0 1 ...': an axis holds "
       "no samples, or more than this program reads"},
      {"plain.raw", "Data Scalar Type: float\nData Extent: -9223372036854775808x2x2\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Data Extent: -9223372036854775808x2x2': an axis holds no "
       "samples, or more than this program reads"},
      {"plain.raw", extent + "Data Scalar Type: float\nNumber of Scalar Components: 10\n", std::nullopt,
       "raw: the text beside the file has a bad line 'Number of Scalar Components: 10': the components must be a "
       "count from 1 to 9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // The layout comes from both the file name and the text.
    const auto layout = RawVolumeLayoutOf(c.file, c.text);
    EXPECT_EQ(layout.error, c.error);
    // The layout is compared only for cases expected to succeed.
    if (c.layout) {
      EXPECT_EQ(layout.value, *c.layout);
    }
  }
}

TEST(RawVolumeLayoutTest, LayoutsBeyondWhatIsReadAreRefusedBeforeAnyAllocation) {
  // The text parses without error; the size is judged separately by RawVolumeLayoutFault. 100000 ^
  // 3 is 1e15 samples.
  const auto layout = RawVolumeLayoutOf("huge.raw", "Data Scalar Type: float\nData Extent: 100000x100000x100000\n");
  ASSERT_EQ(layout.error, "");
  EXPECT_EQ(io::RawVolumeLayoutFault(layout.value),
            "the volume has more than 2147483648 samples, more than this program reads");
  RawVolumeLayout fine = layout.value;
  // 1024 ^ 3 * 2 = 2147483648 values, exactly the limit, which is accepted. The limit counts
  // components, and only "more than" is refused.
  fine.counts = {1024, 1024, 1024};
  fine.components = 2;
  EXPECT_EQ(io::RawVolumeLayoutFault(fine), "");
  fine.components = 3;
  // 1024 ^ 3 * 3 = 3221225472 values, which is over the limit.
  EXPECT_EQ(io::RawVolumeLayoutFault(fine), "the volume has more than 2147483648 samples, more than this program reads");
  fine.counts = {2, 2, 2};
  fine.spacing = {1, 1e300, 1};
  // A spacing of 1e300 is refused with the same message as a non-positive one.
  EXPECT_EQ(io::RawVolumeLayoutFault(fine), "every spacing must be a positive number");
}

// ---- .raw files through the loader ----

class RawFileTest : public io_test::IoSceneTest {
 protected:
  // Writes the raw bytes, writes the text beside them only when a textName is given, and loads the
  // raw file by its path.
  io::DataParse LoadRaw(const std::string& name, const std::string& bytes, const std::string& text = "",
                        const std::string& textName = "") {
    io_test::WriteFile(Path(name), bytes);
    if (!textName.empty()) io_test::WriteFile(Path(textName), text);
    return io::LoadDataFile(Path(name));
  }
};

// Each case holds 3 * 4 * 5 = 60 samples. Each low keeps low to low + 210 inside its type, for
// example int8 gives -120 to 90, uint16 gives 60000 to 60210, and uint32 gives 4000000000 to
// 4000000210.
TEST_F(RawFileTest, EveryTypeLoadsInItsOwnTypeFromItsName) {
  const struct {
    const char* file;
    std::string bytes;
    SampleType type;
    double low;
  } kCases[] = {
      {"v_3x4x5_uint8.raw", Samples<uint8_t>(60, 0), SampleType::kUint8, 0},
      {"v_3x4x5_int8.raw", Samples<int8_t>(60, -120), SampleType::kInt8, -120},
      {"v_3x4x5_uint16.raw", Samples<uint16_t>(60, 60000), SampleType::kUint16, 60000},
      {"v_3x4x5_int16.raw", Samples<int16_t>(60, -30000), SampleType::kInt16, -30000},
      {"v_3x4x5_uint32.raw", Samples<uint32_t>(60, 4e9), SampleType::kUint32, 4e9},
      {"v_3x4x5_int32.raw", Samples<int32_t>(60, -2e9), SampleType::kInt32, -2e9},
      {"v_3x4x5_float32.raw", Samples<float>(60, -0.5), SampleType::kFloat, -0.5},
      {"v_3x4x5_float64.raw", Samples<double>(60, 1e-3), SampleType::kDouble, 1e-3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const io::DataParse parse = LoadRaw(c.file, c.bytes);
    ASSERT_EQ(parse.error, "");
    const auto grid = GridOf(parse);
    ASSERT_TRUE(grid);
    EXPECT_TRUE(data::IsWellFormed(*grid));
    EXPECT_EQ((std::array<int, 3>{grid->nx, grid->ny, grid->nz}), (std::array<int, 3>{3, 4, 5}));
    EXPECT_EQ(grid->type(), c.type);
    // The scalar takes the NAME part of the file name.
    EXPECT_EQ(grid->scalarName, "v");
    EXPECT_EQ(io_test::SampleValues(grid->samples), Expected(60, c.low));
  }
}

// The text is found as NAME.txt here and as NAME.raw.txt below.
TEST_F(RawFileTest, TheTextBesideSaysBigEndianSpacingAndComponents) {
  // Big endian, from a text named NAME.txt.
  const io::DataParse big = LoadRaw("scan.raw", Samples<int16_t>(24, -500, true),
                                    "Data Scalar Type: short\nData Byte Order: big Endian\nData Spacing: 1.0x2x0.5\n"
                                    "Data Extent: 4x3x2\n",
                                    "scan.txt");
  ASSERT_EQ(big.error, "");
  auto grid = GridOf(big);
  EXPECT_EQ(grid->type(), SampleType::kInt16);
  EXPECT_EQ(grid->spacing, (data::Vec3{1, 2, 0.5f}));
  EXPECT_EQ(io_test::SampleValues(grid->samples), Expected(24, -500));

  // Three components, from a text named NAME.raw.txt: a vector field, no active scalar.
  const io::DataParse vectors = LoadRaw("wind.raw", Samples<double>(72, 0.25, true),
                                        "Data Scalar Type: double\nData Byte Order: big Endian\nData Extent: 4x3x2\n"
                                        "Number of Scalar Components: 3\n",
                                        "wind.raw.txt");
  ASSERT_EQ(vectors.error, "");
  grid = GridOf(vectors);
  EXPECT_TRUE(data::IsWellFormed(*grid));
  // With more than one component the grid has no active scalar. The data goes to a single point
  // array named after the file.
  EXPECT_TRUE(grid->samples.empty());
  EXPECT_EQ(grid->scalarName, "");
  ASSERT_EQ(grid->arrays.points.size(), 1u);
  const data::DataArray& wind = *grid->arrays.points[0];
  EXPECT_EQ(wind.name, "wind");
  EXPECT_EQ(wind.components, 3);
  EXPECT_EQ(wind.values.type(), SampleType::kDouble);
  EXPECT_EQ(io_test::SampleValues(wind.values), Expected(72, 0.25));
}

TEST_F(RawFileTest, FilesVtkWroteLoadAsItsReaderReadsThem) {
  const struct {
    const char* file;
    std::array<int, 3> counts;
    SampleType type;
    int components;
    double low;
    data::Vec3 spacing;
    data::Vec3 origin;
  } kCases[] = {
      {"vtk_ramp_6x5x4_int16.raw", {6, 5, 4}, SampleType::kInt16, 1, -100, {1, 1, 1}, {0, 0, 0}},
      {"vtk_wind.raw", {4, 3, 2}, SampleType::kFloat, 3, 0.5, {0.5f, 1, 2}, {0, 0, 0}},
      {"vtk_slab.raw", {5, 3, 3}, SampleType::kUint16, 1, 1000, {1, 1, 0.5f}, {0, 0, 0.5f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const io::DataParse parse = io::LoadDataFile(FixturePath(c.file));
    ASSERT_EQ(parse.error, "");
    const auto grid = GridOf(parse);
    ASSERT_TRUE(grid && data::IsWellFormed(*grid));
    EXPECT_EQ((std::array<int, 3>{grid->nx, grid->ny, grid->nz}), c.counts);
    EXPECT_EQ(grid->spacing, c.spacing);
    EXPECT_EQ(grid->origin, c.origin);
    // One-component data lies in samples; otherwise it lies in the first point array.
    const data::SampleArray& values = c.components == 1 ? grid->samples : grid->arrays.points.at(0)->values;
    EXPECT_EQ(values.type(), c.type);
    const std::size_t count = static_cast<std::size_t>(c.counts[0]) * c.counts[1] * c.counts[2];
    ASSERT_EQ(values.size(), count * c.components);
    for (std::size_t i = 0; i < count; ++i)
      for (int component = 0; component < c.components; ++component)
        ASSERT_EQ(values.value(i * c.components + component), static_cast<float>(FixtureValue(i, component, c.low)))
            << "sample " << i << " component " << component;
  }
}

TEST_F(RawFileTest, FaultsNameTheFileAndWhatIsWrong) {
  const std::string raw = Path("bonsai_4x4x4_uint16.raw");
  // 4 * 4 * 4 uint16 samples need 64 * 2 = 128 bytes. Both a shorter and a longer file are
  // refused: the size must match exactly.
  EXPECT_EQ(LoadRaw("bonsai_4x4x4_uint16.raw", std::string(127, '\0')).error,
            "'" + raw + "': raw: the file holds 127 bytes, its layout needs 128 (4x4x4 samples of 1 x 2 bytes)");
  EXPECT_EQ(LoadRaw("bonsai_4x4x4_uint16.raw", std::string(129, '\0')).error,
            "'" + raw + "': raw: the file holds 129 bytes, its layout needs 128 (4x4x4 samples of 1 x 2 bytes)");

  const std::string unknown = Path("scan.raw");
  EXPECT_EQ(LoadRaw("scan.raw", std::string(8, '\0')).error,
            "'" + unknown + "': raw: the layout of the samples cannot be told: the name is not NAME_XxYxZ_TYPE.raw "
            "and no text lies beside the file; read it with a Files/RawVolume object, whose FileName, Dimensions, "
            "SampleType, ByteOrder, Components, Spacing, Origin and HeaderBytes say how its samples lie");

  // A text claiming more samples than are read is refused before anything is allocated.
  EXPECT_EQ(LoadRaw("huge.raw", std::string(8, '\0'), "Data Scalar Type: double\nData Extent: 100000x100000x100000\n",
                    "huge.txt")
                .error,
            "'" + Path("huge.raw") + "': raw: the volume has more than 2147483648 samples, more than this program reads");
  // The file is empty, yet the spacing error is the one reported, because the text is checked
  // before the bytes are counted.
  EXPECT_EQ(LoadRaw("bad.raw", "", "Data Scalar Type: float\nData Extent: 2x2x2\nData Spacing: 1x-1x1\n", "bad.txt").error,
            "'" + Path("bad.raw") +
                "': raw: the text beside the file has a bad line 'Data Spacing: 1x-1x1': the spacing must be three "
                "positive numbers");
}

// Records the steps it hears of; cancels at the first check when asked to.
class RecordingMonitor : public WorkMonitor {
 public:
  explicit RecordingMonitor(bool cancel) : cancel_(cancel) {}
  // Records only the total given with the "reading the samples" step. The mutex guards it against
  // overlapping calls.
  void progress(double, double total, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == "reading the samples") samplesTotal = total;
  }
  bool cancelled() const override { return cancel_; }
  // Read by the test once the work has ended.
  double samplesTotal = 0;

 private:
  const bool cancel_;
  std::mutex mutex_;
};

// A field of several read pieces: its samples go from the file straight into
// their array, reporting progress and stopping when cancelled.
TEST_F(RawFileTest, ABigFieldIsReadInPlaceWithProgressAndCanBeCancelled) {
  // 256 * 256 * 64 * 3 = 12582912 floats, which is 50331648 bytes.
  const std::size_t values = std::size_t{256} * 256 * 64 * 3;
  const std::string path = Path("flow_256x256x64_float32_scalar3.raw");
  {
    std::ofstream file(path, std::ios::binary);
    std::vector<float> slice(256 * 256 * 3);
    for (int k = 0; k < 64; ++k) {
      // Plane k holds i % 1000 + k, so every plane differs and the last value of each plane can be
      // worked out.
      for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<float>(i % 1000 + k);
      file.write(reinterpret_cast<const char*>(slice.data()), static_cast<std::streamsize>(slice.size() * 4));
    }
  }
  {
    RecordingMonitor cancelling(true);
    WorkScope scope(&cancelling);
    // A monitor that is already cancelled makes the load throw instead of returning a parse with
    // an error.
    EXPECT_THROW(io::LoadDataFile(path), WorkCancelled);
  }

  RecordingMonitor watching(false);
  const long before = io_test::StatusKilobytes("VmRSS");
  io_test::ResetPeakMemory();
  io::DataParse parse;
  {
    WorkScope scope(&watching);
    parse = io::LoadDataFile(path);
  }
  const long peak = io_test::StatusKilobytes("VmHWM");
  ASSERT_EQ(parse.error, "");
  // The samples step reports its total in bytes: values * 4.
  EXPECT_EQ(watching.samplesTotal, static_cast<double>(values * 4));
  if (before >= 0) {
    // The resident peak may grow by at most 1.1 times the 48 MiB of samples. A second full copy
    // would go past this.
    EXPECT_LE(static_cast<double>(peak - before) * 1024, 1.1 * static_cast<double>(values * 4))
        << "the samples go from the file into their array, not through a copy";
  }
  const auto grid = GridOf(parse);
  ASSERT_TRUE(grid && grid->arrays.points.size() == 1);
  const data::DataArray& flow = *grid->arrays.points[0];
  ASSERT_EQ(flow.values.size(), values);
  // Point 256 * 256 - 1, component 2, is slice index 196607 of plane 0, so it holds 196607 % 1000
  // = 607.
  EXPECT_EQ(flow.value(256 * 256 - 1, 2), static_cast<float>((256 * 256 * 3 - 1) % 1000));
  // The last point of plane 63 holds 607 + 63 = 670.
  EXPECT_EQ(flow.value(256 * 256 * 64 - 1, 2), static_cast<float>((256 * 256 * 3 - 1) % 1000 + 63));
}

TEST_F(RawFileTest, TheLoaderMakesAVolumeFileObject) {
  io_test::WriteFile(Path("neghip_2x2x2_uint8.raw"), Samples<uint8_t>(8, 3));
  VLoader::LoadSuccess result;
  // Called without a VLoaderMode; a name of the NAME_XxYxZ_TYPE form is enough to load the file.
  auto object = VLoader::Load(result, {Path("neghip_2x2x2_uint8.raw")}, "");
  ASSERT_TRUE(object) << result.error;
  EXPECT_EQ(result.loader, "Raw volume");
  EXPECT_EQ(object->creator().lock()->name(), "Files/VolumeFile");
}

// ---- the Files/RawVolume object ----

class RawVolumeObjectTest : public io_test::IoSceneTest {
 protected:
  // Makes a Files/RawVolume object through its creator. A missing creator fails the test through
  // EXPECT and returns a null object instead of crashing.
  Tessel::StrongPtr<VObject> Make(const std::string& name = "Volume") {
    auto creator = Tessel::DynamicCast<VCreatorBase>(
        VManagedObject::find(typeid(VInputCreatorBase), kRawVolumeCreatorName).lock());
    EXPECT_TRUE(creator);
    return creator ? creator->create(VCreationRequest{name, {}}) : Tessel::StrongPtr<VObject>();
  }
  // The ASSERT returns only from this helper, so callers keep running after a failed set.
  static void Set(const Tessel::StrongPtr<VObject>& object, const std::string& input, const std::string& text) {
    ASSERT_TRUE(object->getSlot(input)->getParameter()->setValueFromText(text, {})) << input << " = " << text;
  }
  static std::shared_ptr<const data::ScalarGrid> Grid(const Tessel::StrongPtr<VObject>& object) {
    auto value = object->getOutput(RawVolumeObject::kGrid)->getValue({});
    auto* typed = dynamic_cast<const VTypedValueBase<data::SharedScalarGrid>*>(value.get());
    return typed ? typed->getValue() : nullptr;
  }
  // Reads the action stored in an action input and emits it, as pressing it would. The static_cast
  // expects the input to hold a VAction.
  static void Fire(const Tessel::StrongPtr<VObject>& object, const std::string& input) {
    auto parameter = object->getSlot(input)->getParameter();
    auto value = parameter->getValue({});
    static_cast<const VTypedValueBase<Tessel::StrongPtr<VAction>>&>(*value).getValue()->emitAction({}, parameter);
  }
  // Read faults appear as the text of the kLoadError output.
  static std::string Error(const Tessel::StrongPtr<VObject>& object) {
    return object->getOutput(RawVolumeObject::kLoadError)->getValueAsText({});
  }
};

TEST_F(RawVolumeObjectTest, ReadsTheLayoutItsInputsDescribe) {
  // 16 bytes of someone's header, then big-endian uint16 samples.
  io_test::WriteFile(Path("ct.bin"), std::string(16, 'H') + Samples<uint16_t>(30, 1000, true));
  auto volume = Make();
  ASSERT_TRUE(volume);
  Set(volume, RawVolumeObject::kFileName, Path("ct.bin"));
  Set(volume, RawVolumeObject::kDimensions, "5 3 2");
  Set(volume, RawVolumeObject::kSampleType, "UInt16");
  Set(volume, RawVolumeObject::kByteOrder, "BigEndian");
  Set(volume, RawVolumeObject::kSpacing, "0.5 0.5 2");
  Set(volume, RawVolumeObject::kOrigin, "-10 0 4");
  Set(volume, RawVolumeObject::kHeaderBytes, "16");
  // Setting the inputs only records them; the file is read here.
  VScheduler::runPending();
  EXPECT_EQ(Error(volume), "");
  auto grid = Grid(volume);
  ASSERT_TRUE(grid);
  EXPECT_TRUE(data::IsWellFormed(*grid));
  EXPECT_EQ((std::array<int, 3>{grid->nx, grid->ny, grid->nz}), (std::array<int, 3>{5, 3, 2}));
  EXPECT_EQ(grid->spacing, (data::Vec3{0.5f, 0.5f, 2}));
  EXPECT_EQ(grid->origin, (data::Vec3{-10, 0, 4}));
  EXPECT_EQ(grid->type(), SampleType::kUint16);
  // The scalar takes its name from the stem of the file name, "ct".
  EXPECT_EQ(grid->scalarName, "ct");
  EXPECT_EQ(io_test::SampleValues(grid->samples), Expected(30, 1000));

  // The same bytes as 15 two-component tuples of int16 along x, little endian, no header.
  io_test::WriteFile(Path("pairs.raw"), Samples<int16_t>(30, -7));
  Set(volume, RawVolumeObject::kFileName, Path("pairs.raw"));
  Set(volume, RawVolumeObject::kDimensions, "15x1x1");
  Set(volume, RawVolumeObject::kSampleType, "Int16");
  Set(volume, RawVolumeObject::kByteOrder, "LittleEndian");
  Set(volume, RawVolumeObject::kComponents, "2");
  Set(volume, RawVolumeObject::kHeaderBytes, "0");
  VScheduler::runPending();
  EXPECT_EQ(Error(volume), "");
  grid = Grid(volume);
  ASSERT_TRUE(grid);
  EXPECT_TRUE(data::IsWellFormed(*grid));
  EXPECT_TRUE(grid->samples.empty());
  ASSERT_EQ(grid->arrays.points.size(), 1u);
  EXPECT_EQ(grid->arrays.points[0]->name, "pairs");
  EXPECT_EQ(grid->arrays.points[0]->components, 2);
  EXPECT_EQ(io_test::SampleValues(grid->arrays.points[0]->values), Expected(30, -7));
}

TEST_F(RawVolumeObjectTest, FaultsGoToLoadErrorAndEmptyTheGrid) {
  // 24 floats make a file of 96 bytes.
  io_test::WriteFile(Path("ct.raw"), Samples<float>(24, 0));
  auto volume = Make();
  ASSERT_TRUE(volume);
  Set(volume, RawVolumeObject::kFileName, Path("ct.raw"));
  Set(volume, RawVolumeObject::kDimensions, "4 3 2");
  Set(volume, RawVolumeObject::kSampleType, "Float32");
  VScheduler::runPending();
  ASSERT_EQ(Error(volume), "");
  ASSERT_TRUE(Grid(volume));

  // Worked sizes: Float64 needs 24 * 8 = 192 bytes. A 4-byte header needs 4 + 96 = 100 bytes.
  // Three components need 24 * 3 * 4 = 288 bytes.
  const struct {
    const char* input;
    std::string text;
    std::string error;
  } kCases[] = {
      {RawVolumeObject::kSampleType, "Float64",
       "'" + Path("ct.raw") + "': raw: the file holds 96 bytes, its layout needs 192 (4x3x2 samples of 1 x 8 bytes)"},
      {RawVolumeObject::kHeaderBytes, "4",
       "'" + Path("ct.raw") + "': raw: the file holds 96 bytes, its layout needs 100 (4 header bytes and 4x3x2 "
       "samples of 1 x 4 bytes)"},
      {RawVolumeObject::kComponents, "3",
       "'" + Path("ct.raw") + "': raw: the file holds 96 bytes, its layout needs 288 (4x3x2 samples of 3 x 4 bytes)"},
      {RawVolumeObject::kDimensions, "4 3", "Dimensions must be three whole counts of at least 1, as \"X Y Z\""},
      {RawVolumeObject::kDimensions, "4 3 0", "Dimensions must be three whole counts of at least 1, as \"X Y Z\""},
      {RawVolumeObject::kDimensions, "4 3 2.5", "Dimensions must be three whole counts of at least 1, as \"X Y Z\""},
      {RawVolumeObject::kDimensions, "100000 100000 100000",
       "the layout is not readable: the volume has more than 2147483648 samples, more than this program reads"},
      {RawVolumeObject::kSpacing, "1 0 1", "the layout is not readable: every spacing must be a positive number"},
      {RawVolumeObject::kFileName, Path("gone.raw"), "cannot open '" + Path("gone.raw") + "': No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.input) + " = " + c.text);
    auto object = Make(std::string("Faulty ") + c.input);
    // Each case starts from a fresh object holding the good FileName, Dimensions and SampleType,
    // so only the one input under test differs.
    for (const char* input : {RawVolumeObject::kFileName, RawVolumeObject::kDimensions, RawVolumeObject::kSampleType})
      Set(object, input, volume->getSlot(input)->getParameter()->getValueAsText({}));
    Set(object, c.input, c.text);
    VScheduler::runPending();
    EXPECT_EQ(Error(object), c.error);
    // On any fault the grid output is emptied, not left holding the previous data.
    EXPECT_FALSE(Grid(object));
  }

  // A file rewritten to fit clears the error when it is read again.
  Set(volume, RawVolumeObject::kHeaderBytes, "4");
  VScheduler::runPending();
  EXPECT_NE(Error(volume), "");
  // The file now holds the 4 header bytes and the 96 sample bytes, 100 in all.
  io_test::WriteFile(Path("ct.raw"), std::string(4, 'H') + Samples<float>(24, 0));
  // The inputs are unchanged here; the Reload action asks for the rewritten bytes to be read.
  Fire(volume, RawVolumeObject::kReload);
  VScheduler::runPending();
  EXPECT_EQ(Error(volume), "");
  ASSERT_TRUE(Grid(volume));
  EXPECT_EQ(io_test::SampleValues(Grid(volume)->samples), Expected(24, 0));
}

TEST_F(RawVolumeObjectTest, ASavedSceneReadsTheSameVolumeWhenReplayed) {
  // 3 * 2 * 2 points of 3 components each make 36 values.
  io_test::WriteFile(Path("flow.raw"), Samples<float>(36, 2.5, true));
  auto volume = Make("Flow");
  ASSERT_TRUE(volume);
  Set(volume, RawVolumeObject::kFileName, Path("flow.raw"));
  Set(volume, RawVolumeObject::kDimensions, "3 2 2");
  Set(volume, RawVolumeObject::kSampleType, "Float32");
  Set(volume, RawVolumeObject::kByteOrder, "BigEndian");
  Set(volume, RawVolumeObject::kComponents, "3");
  Set(volume, RawVolumeObject::kSpacing, "2 2 4");
  Set(volume, RawVolumeObject::kOrigin, "1 2 3");
  VScheduler::runPending();
  ASSERT_EQ(Error(volume), "");
  const auto original = Grid(volume);
  ASSERT_TRUE(original);
  // The scene as a script is captured first. The handle and every object are then dropped, so the
  // replay has to build the volume anew.
  const std::string script = io::SceneScript();
  volume.reset();
  RemoveAllObjects();

  std::vector<std::string> errors;
  // The name "scene.tsk" is passed with the script text.
  EXPECT_TRUE(RunScript("scene.tsk", script, errors));
  EXPECT_EQ(errors, std::vector<std::string>{});
  VScheduler::runPending();
  auto replayed = io_test::Find("Flow");
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->creator().lock()->name(), kRawVolumeCreatorName);
  EXPECT_EQ(Error(replayed), "");
  const auto grid = Grid(replayed);
  // The script is printed if the replayed object has no grid.
  ASSERT_TRUE(grid) << script;
  EXPECT_EQ(grid->spacing, original->spacing);
  EXPECT_EQ(grid->origin, original->origin);
  ASSERT_EQ(grid->arrays.points.size(), 1u);
  EXPECT_EQ(grid->arrays.points[0]->components, 3);
  // The replayed values must equal the original's exactly, as well as the values the fixture
  // expects.
  EXPECT_EQ(grid->arrays.points[0]->values, original->arrays.points[0]->values);
  EXPECT_EQ(io_test::SampleValues(grid->arrays.points[0]->values), Expected(36, 2.5));
}

}  // namespace
