// Volumes keep the sample type their file gives, loaded through the host's
// loader from files written the way the tools of the field write them: the
// values, the bytes they take, and surfaces equal to those of the same
// volume in floats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tesk/data/shared_data.h"
#include "tesk/io/loader.h"
#include "tesk/objects/accept_list.h"
#include "tests/tesk/io/gzip_fixture.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using io_test::Gzip;
using data::SampleType;

// Builds a sample block by copying each value's bytes in the host's order; with bigEndian each
// value's bytes are reversed, which on a little-endian host gives the big-endian layout that the
// big-endian headers below declare.
template <class T>
std::string Raw(const std::vector<T>& values, bool bigEndian = false) {
  std::string bytes;
  // The values are laid end to end with no padding, so four int16_t values make eight bytes, the
  // size the headers' sizes ask for.
  for (T value : values) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    if (bigEndian) std::reverse(raw, raw + sizeof raw);
    bytes.append(raw, sizeof raw);
  }
  return bytes;
}

// An LPS volume as segmentation tools write it, its axes along RAS's.
std::string Nrrd(const std::string& type, const std::string& endian, const std::string& encoding,
                 std::array<int, 3> sizes, const std::string& data) {
  // The three space directions are (-1,0,0), (0,-1,0) and (0,0,1), so the LPS axes are flipped
  // back to RAS. With encoding "gzip" the block is compressed after the header; any other encoding
  // writes it as given.
  return "NRRD0004\n# written by a segmentation tool\ntype: " + type +
         "\ndimension: 3\nspace: left-posterior-superior\nsizes: " + std::to_string(sizes[0]) + " " +
         std::to_string(sizes[1]) + " " + std::to_string(sizes[2]) +
         "\nspace directions: (-1,0,0) (0,-1,0) (0,0,1)\nkinds: domain domain domain\nendian: " + endian +
         "\nencoding: " + encoding + "\nspace origin: (0,0,0)\n\n" + (encoding == "gzip" ? Gzip(data) : data);
}

// Wraps io_test::NiftiFile with unit spacing and an identity sform. The datatype code and bits are
// passed as given, so each caller pairs them, for example 512 with 16 for the uint16 cases.
std::string Nifti(int16_t datatype, int16_t bits, std::array<int16_t, 3> counts, const std::string& data) {
  return io_test::NiftiFile({.counts = counts,
                             .datatype = datatype,
                             .bits_per_sample = bits,
                             .spacing = {1, 1, 1},
                             .sform = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                            data);
}

// Legacy VTK binary data, big endian whatever the machine.
std::string BinaryVtk(const std::string& type, const std::string& data, std::array<int, 3> sizes = {2, 2, 1}) {
  // POINT_DATA is the product of the sizes, for example 4 for the default 2 x 2 x 1, so it always
  // agrees with DIMENSIONS. The data is appended unchanged, so binary callers must already give
  // big-endian bytes.
  return "# vtk DataFile Version 3.0\nscan\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + std::to_string(sizes[0]) +
         " " + std::to_string(sizes[1]) + " " + std::to_string(sizes[2]) + "\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA " +
         std::to_string(sizes[0] * sizes[1] * sizes[2]) + "\nSCALARS intensity " + type + " 1\nLOOKUP_TABLE default\n" +
         data;
}

// Adds loading helpers to the scene fixture: files are written under Path(name) and read back
// through VLoader::Load, the path the host takes.
class VolumeTypesTest : public io_test::IoSceneTest {
 protected:
  Tessel::StrongPtr<VObject> LoadObject(const std::string& name, const std::string& bytes) {
    io_test::WriteFile(Path(name), bytes);
    VLoader::LoadSuccess result;
    // The empty third argument is passed as the loader's other input; on failure result.error
    // carries the message that EXPECT_TRUE prints.
    auto object = VLoader::Load(result, {Path(name)}, "");
    EXPECT_TRUE(object) << result.error;
    return object;
  }

  template <class T>
  static T Output(const Tessel::StrongPtr<VObject>& object, const std::string& output) {
    auto parameter = object->getOutput(output);
    if (!parameter) return T();
    auto value = parameter->getValue({});
    auto* typed = dynamic_cast<const VTypedValueBase<T>*>(value.get());
    return typed ? typed->getValue() : T();
  }

  // A failed load already records a failure in LoadObject; null is returned so callers can stop
  // with ASSERT_TRUE.
  data::SharedScalarGrid LoadGrid(const std::string& name, const std::string& bytes) {
    auto object = LoadObject(name, bytes);
    return object ? Output<data::SharedScalarGrid>(object, "Grid") : nullptr;
  }
};

TEST_F(VolumeTypesTest, EveryVolumeKeepsItsFilesSampleTypeAndValues) {
  // Each case gives the file bytes, the sample type the grid must keep, the bytes per sample on
  // disk, and the four values read back as floats.
  struct Case {
    std::string name, bytes;
    SampleType type;
    size_t bytesPerSample;
    std::vector<float> values;
  };
  // The cases mix little- and big-endian, raw and gzip NRRD, plain and gzipped NIfTI, and binary
  // VTK, so each reader path is checked against every type it maps.
  const std::vector<Case> cases = {
      {"u8.nrrd", Nrrd("unsigned char", "little", "raw", {2, 2, 1}, Raw<uint8_t>({0, 1, 128, 255})),
       SampleType::kUint8, 1, {0, 1, 128, 255}},
      {"s16_big.nrrd", Nrrd("short", "big", "raw", {2, 2, 1}, Raw<int16_t>({-32768, -2, 3, 32767}, true)),
       SampleType::kInt16, 2, {-32768, -2, 3, 32767}},
      {"u16.nrrd", Nrrd("ushort", "little", "gzip", {2, 2, 1}, Raw<uint16_t>({0, 2, 40000, 65535})),
       SampleType::kUint16, 2, {0, 2, 40000, 65535}},
      {"s16_big_gzip.nrrd", Nrrd("short", "big", "gzip", {2, 2, 1}, Raw<int16_t>({-1000, 0, 1000, 2000}, true)),
       SampleType::kInt16, 2, {-1000, 0, 1000, 2000}},
      {"f32.nrrd", Nrrd("float", "little", "raw", {2, 2, 1}, Raw<float>({-1.5f, 0, 2.25f, 1e6f})),
       SampleType::kFloat, 4, {-1.5f, 0, 2.25f, 1e6f}},
      {"u8.nii", Nifti(2, 8, {2, 2, 1}, Raw<uint8_t>({0, 9, 100, 255})), SampleType::kUint8, 1, {0, 9, 100, 255}},
      {"s16.nii", Nifti(4, 16, {2, 2, 1}, Raw<int16_t>({-300, -1, 0, 300})), SampleType::kInt16, 2,
       {-300, -1, 0, 300}},
      {"u16.nii", Nifti(512, 16, {2, 2, 1}, Raw<uint16_t>({0, 1, 50000, 65535})), SampleType::kUint16, 2,
       {0, 1, 50000, 65535}},
      {"u16.nii.gz", Gzip(Nifti(512, 16, {2, 2, 1}, Raw<uint16_t>({7, 8, 9, 60000}))), SampleType::kUint16, 2,
       {7, 8, 9, 60000}},
      {"f32.nii", Nifti(16, 32, {2, 2, 1}, Raw<float>({-0.5f, 0, 0.75f, 3e5f})), SampleType::kFloat, 4,
       {-0.5f, 0, 0.75f, 3e5f}},
      {"f64.nii", Nifti(64, 64, {2, 2, 1}, Raw<double>({-0.25, 0, 1.5, 1e10})), SampleType::kDouble, 8,
       {-0.25f, 0, 1.5f, 1e10f}},
      {"u8.vtk", BinaryVtk("unsigned_char", Raw<uint8_t>({5, 0, 255, 17})), SampleType::kUint8, 1, {5, 0, 255, 17}},
      {"s16.vtk", BinaryVtk("short", Raw<int16_t>({-5, 300, -32768, 17}, true)), SampleType::kInt16, 2,
       {-5, 300, -32768, 17}},
  };
  // Each file holds four samples, so the byte check below expects 4 × bytesPerSample: 4 for uint8,
  // 8 for int16, 32 for double.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto grid = LoadGrid(c.name, c.bytes);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->type(), c.type);
    // The f64 case compares through floats, so 1e10 is checked as 1e10f; the exact doubles are
    // checked in the text-volume test.
    EXPECT_EQ(io_test::SampleValues(grid->samples), c.values);
    // Four samples of a 2-byte type must take 8 bytes. A grid that widened them to floats would
    // take 16 and fail here.
    EXPECT_EQ(grid->samples.byteSize(), 4 * c.bytesPerSample) << "the samples take their file's bytes, no more";
  }
}

TEST_F(VolumeTypesTest, TheTextOfAVolumeIsTheSameInEveryType) {
  // The smallest value is 0 and the largest 250, so every type must describe its grid as "values 0
  // .. 250".
  const std::vector<uint8_t> values = {3, 250, 17, 0, 99, 128, 1, 42};
  std::vector<float> floats(values.begin(), values.end());
  const std::string want = "ScalarGrid: 2 x 2 x 2 samples, values 0 .. 250";
  // The same eight values are written as uint8 NRRD, float NRRD and double NIfTI; the text must
  // not depend on the sample type.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"u8.nrrd", Nrrd("uchar", "little", "raw", {2, 2, 2}, Raw(values))},
           {"f32.nrrd", Nrrd("float", "little", "raw", {2, 2, 2}, Raw(floats))},
           {"f64.nii", Nifti(64, 64, {2, 2, 2}, Raw(std::vector<double>(values.begin(), values.end())))}}) {
    SCOPED_TRACE(name);
    auto object = LoadObject(name, bytes);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->getOutput("Grid")->getValueAsText({}), want);
  }
}

TEST_F(VolumeTypesTest, NiftiSamplesPlacedBeyondTheFilesEndAreRefused) {
  // A valid one-byte NIfTI whose data offset is then moved past the file's end.
  std::string nifti = Nifti(2, 8, {2, 2, 1}, Raw<uint8_t>({1, 2, 3, 4}));
  const float beyond = 5000;
  // Offset 108 of a NIfTI-1 header holds vox_offset as a float. Writing 5000 points the data far
  // beyond a file of this size.
  std::memcpy(&nifti[108], &beyond, sizeof beyond);  // vox_offset
  // The gzipped copy must be refused with the same message, so the check covers the decompressed
  // path too.
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, std::string>>{{"far.nii", nifti}, {"far.nii.gz", Gzip(nifti)}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LoadError(name, bytes), "'" + Path(name) + "': nifti: vox_offset 5000.000000 lies outside the file");
  }
}

TEST_F(VolumeTypesTest, DamagedGzipDataSaysWhatIsWrong) {
  const std::string samples = Raw<int16_t>({1, 2, 3, 4});
  // The header is built with raw encoding and no data, so nothing in it is compressed.
  const std::string head = Nrrd("short", "little", "raw", {2, 2, 1}, "");
  // Swaps "encoding: raw" (13 characters) for "encoding: gzip", so each case can append its own
  // compressed or damaged bytes.
  const std::string gzipHead = head.substr(0, head.find("encoding: raw")) + "encoding: gzip" +
                               head.substr(head.find("encoding: raw") + 13);
  const std::string whole = Gzip(samples);
  std::string damaged = whole;
  // Flipping bits in the middle corrupts the deflate stream. The exact message depends on where
  // inflation fails, so only its prefix is checked below.
  damaged[damaged.size() / 2] ^= 0x55;
  const struct {
    std::string name, data, error;
  } kCases[] = {
      {"cut.nrrd", whole.substr(0, whole.size() - 10), "nrrd: gzip: the compressed data ends early"},
      {"long.nrrd", Gzip(samples + samples), "nrrd: gzip: the data inflates to more than the 8 bytes expected"},
      {"short.nrrd", Gzip(samples.substr(0, 6)), "nrrd: truncated data: the header's sizes need 8 bytes, the file holds 6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.name, gzipHead + c.data), "'" + Path(c.name) + "': " + c.error);
  }
  const std::string damagedError = LoadError("damaged.nrrd", gzipHead + damaged);
  EXPECT_NE(damagedError.find("nrrd: gzip: "), std::string::npos) << damagedError;
}

// A head-like field: a bright ball with a darker core and a ramp, in 0..255.
std::vector<uint8_t> ScanSamples(int nx, int ny, int nz) {
  std::vector<uint8_t> samples;
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        // Each coordinate is centred and scaled by its axis count, so x, y and z lie in about -0.5
        // to 0.5 whatever the sizes.
        const float x = (i - nx / 2.0f) / nx, y = (j - ny / 2.0f) / ny, z = (k - nz / 2.0f) / nz;
        const float r = std::sqrt(x * x + y * y + z * z);
        // The core (r < 0.12) is 90, the shell falls from 200 toward 160 as r grows to 0.4, and
        // outside lies a ramp near 20 + 10x. At the centre of 24 × 20 × 18 (i=12, j=10, k=9), r is
        // 0, so the value is 90.
        const float value = r < 0.12f ? 90 : (r < 0.4f ? 200 - 100 * r : 20 + 10 * x);
        // Adds (i*7 + j*3 + k) % 5, from 0 to 4, so the surfaces are not smooth. At the centre
        // this is 123 % 5 = 3, giving 93. Clamping keeps every value within uint8.
        samples.push_back(static_cast<uint8_t>(std::clamp(value + static_cast<float>((i * 7 + j * 3 + k) % 5), 0.0f, 255.0f)));
      }
  return samples;
}

TEST_F(VolumeTypesTest, AnIsosurfaceOfAnEightBitVolumeIsTheSurfaceOfItsFloats) {
  const std::array<int, 3> sizes{24, 20, 18};
  const std::vector<uint8_t> samples = ScanSamples(sizes[0], sizes[1], sizes[2]);
  // The same samples as gzip uint8 and raw float. Only the sample type differs, so any difference
  // in the meshes comes from how each type is read.
  const auto scan8 = LoadObject("scan8.nrrd", Nrrd("unsigned char", "little", "gzip", sizes, Raw(samples)));
  const auto scanFloat = LoadObject(
      "scanf.nrrd", Nrrd("float", "little", "raw", sizes, Raw(std::vector<float>(samples.begin(), samples.end()))));
  ASSERT_TRUE(scan8 && scanFloat);
  ASSERT_EQ(Output<data::SharedScalarGrid>(scan8, "Grid")->type(), SampleType::kUint8);

  // Creates an Isosurface child of the volume through the accept list, sets its level from text,
  // and runs the scheduler so the mesh exists before it is read.
  auto surfaceOf = [](const Tessel::StrongPtr<VObject>& volume, const std::string& level) {
    Tessel::StrongPtr<VObject> surface;
    // Asks for acceptors across the whole int range, so the search is not narrowed.
    const auto acceptors = VAcceptList::getAcceptors(volume, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    for (const auto& acception : *acceptors)
      if (auto creator = acception.creator.lock(); creator && creator->identifier() == "Isosurface")
        surface = volume->createChild(acception);
    EXPECT_TRUE(surface);
    if (!surface) return data::SharedTriangleMesh();
    EXPECT_TRUE(surface->getSlot("Isovalue")->getParameter()->setValueFromText(level, {}));
    // schedule only queues the work; runPending must follow, or the Mesh output would still be
    // empty when read.
    VScheduler::schedule(surface, 0.0, {});
    VScheduler::runPending();
    return Output<data::SharedTriangleMesh>(surface, "Mesh");
  };
  // Whole levels put samples exactly on the level; the others cut edges part way.
  for (const std::string level : {"100", "150.5", "91", "21.25"}) {
    SCOPED_TRACE(level);
    const auto fromBytes = surfaceOf(scan8, level), fromFloats = surfaceOf(scanFloat, level);
    ASSERT_TRUE(fromBytes && fromFloats);
    // An empty mesh would make the equality checks below pass trivially.
    ASSERT_FALSE(fromFloats->triangles.empty());
    // Exact equality, not closeness: interpolating between uint8 samples must give the same floats
    // as interpolating between the same values stored as floats.
    EXPECT_EQ(fromBytes->vertices, fromFloats->vertices);
    EXPECT_EQ(fromBytes->normals, fromFloats->normals);
    EXPECT_EQ(fromBytes->triangles, fromFloats->triangles);
  }
}

TEST_F(VolumeTypesTest, LoadingAVolumeCostsItsSampleBytes) {
  // A negative result means the process status has no VmHWM line, so peak memory cannot be
  // measured.
  if (io_test::StatusKilobytes("VmHWM") < 0) GTEST_SKIP() << "this system does not report peak memory";
  // 40 << 20 = 41,943,040 samples, which gives 512 × 512 × 160.
  constexpr size_t kSamples = size_t{40} << 20;
  struct Case {
    std::string name;
    size_t bytesPerSample;
  };
  // Every format and width is loaded alone and its file removed afterwards, so each peak is
  // measured from its own baseline.
  for (const Case& c : {Case{"big8.nrrd", 1}, Case{"big16.nrrd", 2}, Case{"big8.nii", 1}, Case{"big16.nii.gz", 2},
                        Case{"big16.vtk", 2}}) {
    SCOPED_TRACE(c.name);
    {
      // The data and the file bytes stay inside this block, so they are freed before the baseline
      // is taken and are not counted in the peak.
      std::string data(kSamples * c.bytesPerSample, '\0');
      // (i * 7) % 251 gives a pattern that does not repeat on a power of two, so misplaced or
      // swapped bytes show up in the sampled values.
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7) % 251);
      const std::array<int, 3> sizes{512, 512, static_cast<int>(kSamples / (512 * 512))};
      const std::array<int16_t, 3> counts{512, 512, static_cast<int16_t>(sizes[2])};
      // NIfTI code 2 for one-byte samples and 4 for signed two-byte samples, as in the type cases
      // above.
      const int16_t niftiType = c.bytesPerSample == 1 ? 2 : 4;
      const std::string bytes =
          c.name.ends_with(".vtk")    ? BinaryVtk("short", data, sizes)
          : c.name.ends_with(".nrrd") ? Nrrd(c.bytesPerSample == 1 ? "uchar" : "short", "little", "raw", sizes, data)
          : c.name.ends_with(".gz") ? Gzip(Nifti(niftiType, static_cast<int16_t>(8 * c.bytesPerSample), counts, data), 1)
                                    : Nifti(niftiType, static_cast<int16_t>(8 * c.bytesPerSample), counts, data);
      io_test::WriteFile(Path(c.name), bytes);
    }
    // RSS is read before the peak is reset, so peak minus before counts only what the load adds.
    const long before = io_test::StatusKilobytes("VmRSS");
    io_test::ResetPeakMemory();
    VLoader::LoadSuccess result;
    auto object = VLoader::Load(result, {Path(c.name)}, "");
    const long peak = io_test::StatusKilobytes("VmHWM");
    ASSERT_TRUE(object) << result.error;
    const auto grid = Output<data::SharedScalarGrid>(object, "Grid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->samples.size(), kSamples);
    // The file's bytes were (j * 7) % 251; VTK's two-byte samples are big endian.
    auto byte = [](size_t j) { return static_cast<uint8_t>((j * 7) % 251); };
    for (size_t i : {size_t{1}, kSamples / 2 + 3, kSamples - 1}) {
      // Example for i = 1: the file bytes 2 and 3 are 14 and 21, so little-endian int16 is 14 | 21
      // << 8 = 5390, big-endian VTK is 14 << 8 | 21 = 3605, and one-byte samples give 7.
      const float want = c.bytesPerSample == 1 ? byte(i)
                         : c.name.ends_with(".vtk")
                             ? static_cast<int16_t>(byte(2 * i) << 8 | byte(2 * i + 1))
                             : static_cast<int16_t>(byte(2 * i) | byte(2 * i + 1) << 8);
      EXPECT_EQ(grid->samples.value(i), want) << "sample " << i;
    }
    // For one byte per sample this is 40,960 KiB, so the peak may grow by at most 49,152 KiB and
    // must grow by at least 36,864 KiB.
    const long sampleKilobytes = static_cast<long>(kSamples * c.bytesPerSample / 1024);
    // A few MiB for the reader's own pieces, nothing in proportion to the volume beyond 1.1 times its samples.
    EXPECT_LE(peak - before, sampleKilobytes * 11 / 10 + 4096) << "peak " << peak << " KiB, before " << before << " KiB";
    // The lower bound shows the samples were really held in memory.
    EXPECT_GE(peak - before, sampleKilobytes * 9 / 10) << "the samples were read into memory";
    // Each file is tens of MiB and is removed before the next case writes its own.
    std::filesystem::remove(Path(c.name));
  }
}

}  // namespace

namespace {

// A text volume of four values, as the tools of each format write one.
std::string TextNrrd(const std::string& type, const std::string& values) {
  // Text NRRD headers with no space fields, one per sample type, all of 2 x 2 x 1 = 4 values.
  return "NRRD0004\ntype: " + type + "\ndimension: 3\nsizes: 2 2 1\nencoding: ascii\n\n" + values + "\n";
}
std::string TextVtk(const std::string& type, const std::string& values) {
  // Values may span lines, as in "0 1\n2 65535", to check that line breaks separate values like
  // spaces.
  return "# vtk DataFile Version 3.0\nscan\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 1\nORIGIN 0 0 0\n"
         "SPACING 1 1 1\nPOINT_DATA 4\nSCALARS intensity " + type + " 1\nLOOKUP_TABLE default\n" + values + "\n";
}

// Each type must be kept as declared, including how values at its edges read back as floats.
TEST_F(VolumeTypesTest, TextVolumesKeepTheTypeTheirFileDeclares) {
  const struct {
    std::string name, bytes;
    SampleType type;
    std::vector<float> values;
  } kCases[] = {
      {"u8.nrrd", TextNrrd("uchar", "0 7\n128 255"), SampleType::kUint8, {0, 7, 128, 255}},
      {"s16.nrrd", TextNrrd("short", "-32768 -1 1.2e1 32767"), SampleType::kInt16, {-32768, -1, 12, 32767}},
      {"u32.nrrd", TextNrrd("unsigned int", "0 1 65536 4294967295"), SampleType::kUint32, {0, 1, 65536, 4294967295.0f}},
      {"f32.nrrd", TextNrrd("float", "-1.5 0 2.25 1e-50"), SampleType::kFloat, {-1.5f, 0, 2.25f, 0}},
      {"f64.nrrd", TextNrrd("double", "0.1 -2 3e300 4"), SampleType::kDouble, {0.1f, -2, std::numeric_limits<float>::infinity(), 4}},
      {"s8.vtk", TextVtk("char", "-128 0 5 127"), SampleType::kInt8, {-128, 0, 5, 127}},
      {"u16.vtk", TextVtk("unsigned_short", "0 1\n2 65535"), SampleType::kUint16, {0, 1, 2, 65535}},
      {"f64.vtk", TextVtk("double", "0.5 -0.25 1e10 7"), SampleType::kDouble, {0.5f, -0.25f, 1e10f, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto grid = LoadGrid(c.name, c.bytes);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->type(), c.type);
    EXPECT_EQ(io_test::SampleValues(grid->samples), c.values);
  }
  // A double keeps what a float would round.
  const auto precise = LoadGrid("precise.nrrd", TextNrrd("double", "0.1 0.2 0.3 16777217"));
  ASSERT_TRUE(precise);
  EXPECT_EQ(precise->samples.as<double>()[0], 0.1);
  EXPECT_EQ(precise->samples.as<double>()[3], 16777217.0);
}

// Every message names the zero-based index and the text of the value, and for range errors the
// type's range.
TEST_F(VolumeTypesTest, TextValuesTheirTypeCannotHoldAreRefusedSayingWhich) {
  const struct {
    std::string name, bytes, error;
  } kCases[] = {
      {"fraction.nrrd", TextNrrd("short", "1 1.5 2 3"), "nrrd: ascii value 1 '1.5' is not a whole number, as 'short' samples must be"},
      {"large.nrrd", TextNrrd("short", "1 2 40000 3"),
       "nrrd: ascii value 2 '40000' lies outside the range of 'short' samples, -32768 to 32767"},
      {"negative.nrrd", TextNrrd("unsigned char", "0 1 2 -1"),
       "nrrd: ascii value 3 '-1' lies outside the range of 'unsigned char' samples, 0 to 255"},
      {"overflow.nrrd", TextNrrd("float", "1 3.5e38 2 3"),
       "nrrd: ascii value 1 '3.5e38' lies outside the range of 'float' samples"},
      {"word.nrrd", TextNrrd("int", "1 2 x 3"), "nrrd: ascii value 2 'x' is not a number"},
      {"fraction.vtk", TextVtk("int", "0 1 2 2.5"), "vtk: scalar 3 '2.5' is not a whole number, as 'int' samples must be"},
      {"large.vtk", TextVtk("unsigned_char", "0 256 1 2"),
       "vtk: scalar 1 '256' lies outside the range of 'unsigned_char' samples, 0 to 255"},
      {"word.vtk", TextVtk("short", "0 1 two 3"), "vtk: truncated or malformed scalar 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.name, c.bytes), "'" + Path(c.name) + "': " + c.error);
  }
}

// Legacy VTK files from Linux tools write 'long' as 64 bits. Doubles hold
// every integer up to 2^53 exactly, so such samples become doubles; a
// larger one would be rounded, and its volume is refused.
TEST_F(VolumeTypesTest, SixtyFourBitVtkSamplesAreKeptExactlyAsDoubles) {
  // 2^53 = 9007199254740992 is the bound on both sides; 2^53 + 1 is the first value refused below.
  constexpr int64_t kLargestExact = int64_t{1} << 53;
  const std::vector<int64_t> values{-kLargestExact, -1, 123456789012345, kLargestExact};
  // Binary "long", binary "vtktypeint64" and text "long" must all give the same doubles.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"long.vtk", BinaryVtk("long", Raw(values, true))},
           {"vtktypeint64.vtk", BinaryVtk("vtktypeint64", Raw(values, true))},
           {"long_text.vtk", TextVtk("long", "-9007199254740992 -1 123456789012345 9007199254740992")}}) {
    SCOPED_TRACE(name);
    const auto grid = LoadGrid(name, bytes);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->type(), SampleType::kDouble);
    const auto samples = grid->samples.as<double>();
    EXPECT_EQ(std::vector<double>(samples.begin(), samples.end()), std::vector<double>(values.begin(), values.end()));
  }
  // An unsigned_long equal to 2^53 is still accepted.
  const auto unsignedGrid = LoadGrid("ulong.vtk", BinaryVtk("unsigned_long", Raw<uint64_t>({0, 1, 1u << 31, uint64_t{1} << 53}, true)));
  ASSERT_TRUE(unsignedGrid);
  EXPECT_EQ(unsignedGrid->samples.as<double>()[3], 9007199254740992.0);

  const struct {
    std::string name, bytes, error;
  } kRefused[] = {
      {"beyond.vtk", BinaryVtk("long", Raw<int64_t>({0, 1, kLargestExact + 1, 2}, true)),
       "vtk: scalar 2 '9007199254740993' of type 'long' lies beyond 2^53, the largest integer a double holds exactly; "
       "64-bit samples are kept as doubles"},
      {"ubeyond.vtk", BinaryVtk("unsigned_long", Raw<uint64_t>({0, ~uint64_t{0}, 1, 2}, true)),
       "vtk: scalar 1 '18446744073709551615' of type 'unsigned_long' lies beyond 2^53, the largest integer a double "
       "holds exactly; 64-bit samples are kept as doubles"},
      {"beyond_text.vtk", TextVtk("long", "0 -9007199254740993 1 2"),
       "vtk: scalar 1 '-9007199254740993' of type 'long' lies beyond 2^53, the largest integer a double holds exactly; "
       "64-bit samples are kept as doubles"},
      {"huge_text.vtk", TextVtk("unsigned_long", "0 18446744073709551615 1 2"),
       "vtk: scalar 1 '18446744073709551615' of type 'unsigned_long' lies beyond 2^53, the largest integer a double "
       "holds exactly; 64-bit samples are kept as doubles"},
      {"fraction_text.vtk", TextVtk("long", "0 1 2.5 3"),
       "vtk: scalar 2 '2.5' of type 'long' is not an integer written as one"},
      {"negative_text.vtk", TextVtk("unsigned_long", "0 1 2 -3"), "vtk: scalar 3 '-3' of type 'unsigned_long' is negative"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.name, c.bytes), "'" + Path(c.name) + "': " + c.error);
  }
}

}  // namespace
