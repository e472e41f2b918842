// The readers of the files users bring, each on small fixtures written here
// the way the tools of the field write them, loaded through the host's
// loader: what each file becomes, where it is placed, and what a broken one
// says.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "tesk/data/bounding_box.h"
#include "tesk/io/loader.h"
#include "tests/tesk/io/gzip_fixture.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using io_test::Gzip;

// Copies the value's bytes in the order they sit in memory and appends them to the fixture; when
// bigEndian is set the copied bytes are reversed first, so one helper writes both byte orders the
// readers must accept.
template <class T>
void Append(std::string& bytes, T value, bool bigEndian = false) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof raw);
  if (bigEndian) std::reverse(raw, raw + sizeof raw);
  bytes.append(raw, sizeof raw);
}

// Each test writes its fixture under Path() and loads it the way the host does, then reads the
// typed value off the single data output the loader produces.
class ReadersTest : public io_test::IoSceneTest {
 protected:
  // Loads the file and returns its one data output's value, typed.
  template <class T>
  std::shared_ptr<const T> Load(const std::string& name, const std::string& bytes, const char* creator) {
    // The file must exist on disk before the load, because the loader takes only a path list and
    // reads the bytes itself.
    io_test::WriteFile(Path(name), bytes);
    VLoader::LoadSuccess result;
    auto object = VLoader::Load(result, {Path(name)}, "");
    // On failure the loader's error text becomes the assertion message, and the early return keeps
    // the creator check below from dereferencing a null object.
    EXPECT_TRUE(object) << result.error;
    if (!object) return nullptr;
    // The creator is held weakly, so it is locked before its name is compared with the expected
    // file kind.
    EXPECT_EQ(object->creator().lock()->name(), creator);
    const std::string creatorName = creator;
    // The output to read follows from the creator: mesh, point and volume files each have their
    // own output name, and any other creator falls through to "Lines".
    const char* output = creatorName == "Files/MeshFile"         ? "Mesh"
                         : creatorName == "Files/PointCloudFile" ? "Points"
                         : creatorName == "Files/VolumeFile"     ? "Grid"
                                                                 : "Lines";
    std::shared_ptr<const T> found;
    if (auto parameter = object->getOutput(output)) {
      auto value = parameter->getValue({});
      // If the output holds a value of another type, the cast yields null, found stays empty and
      // the expectation below fails instead of crashing.
      if (auto* typed = dynamic_cast<const VTypedValueBase<std::shared_ptr<const T>>*>(value.get())) found = typed->getValue();
    }
    EXPECT_TRUE(found);
    return found;
  }
};

// Two triangles sharing an edge, as a binary STL writes them: 80-byte head,
// count, then per facet a normal, three corners and two attribute bytes.
std::string BinaryStl() {
  // The 80-byte head is filler the reader skips, so spaces serve as well as any text.
  std::string bytes(80, ' ');
  Append<uint32_t>(bytes, 2);
  const float facets[2][9] = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}};
  for (const auto& facet : facets) {
    // Every facet gets the normal (0, 0, 1).
    for (int i = 0; i < 3; ++i) Append<float>(bytes, i == 2 ? 1.0f : 0.0f);
    for (float value : facet) Append<float>(bytes, value);
    // Two zero attribute bytes end each 50-byte facet record.
    Append<uint16_t>(bytes, 0);
  }
  return bytes;
}

TEST_F(ReadersTest, StlMeshesMergeTheirSharedCorners) {
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"binary.stl", BinaryStl()},
           {"ascii.stl", "solid square\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                         "   vertex 0 1 0\n  endloop\n endfacet\n facet normal 0 0 1\n  outer loop\n   vertex 1 0 0\n"
                         "   vertex 1 1 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid square\n"}}) {
    SCOPED_TRACE(name);
    auto mesh = Load<data::TriangleMesh>(name, bytes, "Files/MeshFile");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->triangles.size(), 2u);
    // Six corners are written, but (1, 0, 0) and (0, 1, 0) appear in both triangles, which leaves
    // four distinct vertices.
    EXPECT_EQ(mesh->vertices.size(), 4u) << "the two shared corners are one vertex each";
  }
  // The full file is 80 + 4 + 2 × 50 = 184 bytes; cutting 10 leaves 174, the two numbers the error
  // must quote.
  std::string truncated = BinaryStl();
  truncated.resize(truncated.size() - 10);
  EXPECT_EQ(LoadError("cut.stl", truncated),
            "'" + Path("cut.stl") + "': stl: truncated binary data: the head declares 2 facets, which take 184 bytes, "
                                    "but the file has 174");
}

TEST_F(ReadersTest, PlyPointCloudsKeepColoursAndNormalsInEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    std::string bytes = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                        " 1.0\ncomment written by a scanner\nelement vertex 2\nproperty float x\nproperty float y\n"
                        "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
                        "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    // Each row is a position followed by its normal, matching the property order in the header.
    const float rows[2][6] = {{1, 2, 3, 0, 0, 1}, {-1, 0.5f, 7, 1, 0, 0}};
    // Channels are bytes scaled to 0..1: 255 gives 1 and 51 gives 51 / 255 = 0.2, checked below.
    const uint8_t colors[2][3] = {{255, 0, 0}, {0, 51, 255}};
    for (int row = 0; row < 2; ++row) {
      for (float value : rows[row]) Append<float>(bytes, value, bigEndian);
      // Single-byte channels are appended without reversal, since byte order does not apply to
      // them.
      for (uint8_t channel : colors[row]) Append<uint8_t>(bytes, channel);
    }
    auto cloud = Load<data::PointCloud>("scan.ply", bytes, "Files/PointCloudFile");
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->points.size(), 2u);
    EXPECT_EQ(cloud->points[1], (data::Vec3{-1, 0.5f, 7}));
    ASSERT_TRUE(cloud->hasNormals());
    EXPECT_EQ(cloud->normals[1], (data::Vec3{1, 0, 0}));
    ASSERT_TRUE(cloud->hasColors());
    EXPECT_EQ(cloud->colors[0], (data::Color{1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(cloud->colors[1].g, 0.2f);
  }
}

TEST_F(ReadersTest, PointRowsReadNormalsColoursAndNamedColumns) {
  // Six columns with no header are read as a position and a normal.
  auto normals = Load<data::PointCloud>("normals.xyz", "0 0 0 0 0 1\n1 2 3 1 0 0\n", "Files/PointCloudFile");
  ASSERT_TRUE(normals);
  EXPECT_FALSE(normals->hasScalars()) << "six columns are a point and its normal, not a scalar";
  ASSERT_TRUE(normals->hasNormals());
  EXPECT_EQ(normals->normals[1], (data::Vec3{1, 0, 0}));

  // The header names the columns, so their order does not matter: X, Y, Z give the position, r, g,
  // b the colour and the unnamed intensity column becomes the scalar.
  auto named = Load<data::PointCloud>("named.csv", "intensity,X,Y,Z,r,g,b\n7,1,2,3,255,0,0\n", "Files/PointCloudFile");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->points[0], (data::Vec3{1, 2, 3}));
  EXPECT_EQ(named->scalars, std::vector<float>{7});
  ASSERT_TRUE(named->hasColors());
  EXPECT_EQ(named->colors[0], (data::Color{1, 0, 0, 1}));

  // The first row fixes six columns, so the second row with three is rejected and reported by its
  // line number.
  EXPECT_EQ(LoadError("ragged.xyz", "0 0 0 0 0 1\n1 2 3\n"),
            "'" + Path("ragged.xyz") + "': xyz line 2: has 3 values, expected 6");
}

TEST_F(ReadersTest, LegacyVtkFilesBecomeGridsMeshesLinesOrPoints) {
  // A 2 × 2 × 1 grid holds the four samples listed after the lookup table, placed at the given
  // origin and spacing.
  auto grid = Load<data::ScalarGrid>("volume.vtk",
                                     "# vtk DataFile Version 3.0\nfrom a simulation\nASCII\nDATASET STRUCTURED_POINTS\n"
                                     "DIMENSIONS 2 2 1\nSPACING 0.5 0.5 1\nORIGIN 10 20 30\nPOINT_DATA 4\n"
                                     "SCALARS density float 1\nLOOKUP_TABLE default\n0 1 2 3\n",
                                     "Files/VolumeFile");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->nx, 2);
  EXPECT_EQ(grid->origin, (data::Vec3{10, 20, 30}));
  EXPECT_EQ(grid->spacing.x, 0.5f);
  EXPECT_EQ(io_test::SampleValues(grid->samples), (std::vector<float>{0, 1, 2, 3}));

  // Binary files are big endian; a quad is cut into two triangles.
  std::string binary = "# vtk DataFile Version 3.0\nquad\nBINARY\nDATASET POLYDATA\nPOINTS 4 float\n";
  // Four corners of a unit square, twelve floats, each written big endian.
  for (float value : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f}) Append<float>(binary, value, true);
  // One polygon taking five integers: its corner count 4, then the four corner indices.
  binary += "\nPOLYGONS 1 5\n";
  for (int32_t value : {4, 0, 1, 2, 3}) Append<int32_t>(binary, value, true);
  binary += "\n";
  auto mesh = Load<data::TriangleMesh>("quad.vtk", binary, "Files/MeshFile");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 4u);
  EXPECT_EQ(mesh->triangles.size(), 2u);

  // One polyline through three points makes two segments.
  auto lines = Load<data::LineSet>("path.vtk",
                                   "# vtk DataFile Version 2.0\npath\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n"
                                   "0 0 0 1 0 0 1 1 0\nLINES 1 4\n3 0 1 2\n",
                                   "Files/LinesFile");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->segments.size(), 2u);

  // Two single-point vertex cells of two integers each, the "1 i" rows; the point data supplies
  // one scalar per point.
  auto points = Load<data::PointCloud>("cloud.vtk",
                                       "# vtk DataFile Version 2.0\ncloud\nASCII\nDATASET POLYDATA\nPOINTS 2 double\n"
                                       "0 0 0 1 1 1\nVERTICES 2 4\n1 0\n1 1\nPOINT_DATA 2\nSCALARS t float\n"
                                       "LOOKUP_TABLE default\n5 6\n",
                                       "Files/PointCloudFile");
  ASSERT_TRUE(points);
  EXPECT_EQ(points->scalars, (std::vector<float>{5, 6}));

  // Three points are declared but only one triple follows, so the point data ends early.
  EXPECT_EQ(LoadError("bad.vtk", "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 3 float\n0 0 0\n"),
            "'" + Path("bad.vtk") + "': vtk: truncated point data: 3 points declared");
}

// int16 samples, an sform whose x runs from right to left (negative),
// scaled by scl_slope and scl_inter.
std::string Nifti() {
  std::string samples;
  // Samples 0 to 7 in file order, so a sample's value equals its flat index x + 2y + 4z.
  for (int16_t sample = 0; sample < 8; ++sample) Append<int16_t>(samples, sample);
  return io_test::NiftiFile({.counts = {2, 2, 2},
                             .datatype = 4,
                             .bits_per_sample = 16,
                             .spacing = {2, 3, 4},
                             .slope = 2,
                             .intercept = 1,
                             .sform = {{-2, 0, 0, 100}, {0, 3, 0, -50}, {0, 0, 4, 10}}},
                            samples);
}

// The sform's x column is -2 with offset 100, so file column 0 lies at x 100 and column 1 at 98;
// the grid runs in increasing x, starting at 98.
TEST_F(ReadersTest, NiftiVolumesArePlacedByTheirSformAndScaled) {
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"head.nii", Nifti()}, {"head.nii.gz", Gzip(Nifti())}}) {
    SCOPED_TRACE(name);
    auto grid = Load<data::ScalarGrid>(name, bytes, "Files/VolumeFile");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->spacing, (data::Vec3{2, 3, 4}));
    // x runs backwards in the file: the grid starts at the other end.
    EXPECT_EQ(grid->origin, (data::Vec3{98, -50, 10}));
    // Grid x 0 is file x 1; its stored value 1 scales to 1 × 2 + 1 = 3.
    EXPECT_EQ(grid->at(0, 0, 0), 1 * 2 + 1) << "sample (1, 0, 0) of the file, scaled";
    EXPECT_EQ(grid->at(1, 0, 0), 0 * 2 + 1);
    // Grid (1, 1, 1) is file (0, 1, 1), flat index 0 + 2 + 4 = 6, scaled to 13.
    EXPECT_EQ(grid->at(1, 1, 1), 6 * 2 + 1);
  }
  // The object named by the last load, head.nii.gz, carries neither extension.
  EXPECT_EQ(io_test::Find("head")->name(), "head") << "named without .nii";
  std::string cut = Nifti();
  // Keeping 360 bytes leaves 8 after the data offset of 352, four of the eight two-byte samples.
  cut.resize(360);
  EXPECT_EQ(LoadError("cut.nii", cut), "'" + Path("cut.nii") + "': nifti: truncated data: 2x2x2 int16 samples need 16 "
                                                                 "bytes after offset 352, the file has 8");
}

// A volume as LPS-oriented medical tools write it: int16, x and y
// directions negative in LPS (so positive in RAS), z running downwards.
std::string LpsHeader(const std::string& encoding, const std::string& dataFile = "") {
  // Space directions carry both step and sign: their lengths 1, 2, 3 become the spacing, and after
  // negating x and y from LPS to RAS only z still runs negative.
  return "NRRD0004\n# written by a segmentation tool\ntype: short\ndimension: 3\nspace: left-posterior-superior\n"
         "sizes: 2 2 2\nspace directions: (-1,0,0) (0,-2,0) (0,0,-3)\nkinds: domain domain domain\nendian: little\n"
         "encoding: " + encoding + "\nspace origin: (10,20,30)\n" + (dataFile.empty() ? "" : "data file: " + dataFile + "\n");
}

std::string Int16Samples() {
  std::string bytes;
  for (int16_t sample = 0; sample < 8; ++sample) Append<int16_t>(bytes, sample);
  return bytes;
}

TEST_F(ReadersTest, NrrdVolumesFromMedicalToolsArePlacedInTheRasWorld) {
  // A detached header names a data file, which has to be written next to it before loading.
  struct Case {
    std::string name, bytes;
    std::string dataFile, data;
  };
  const std::vector<Case> cases = {
      {"gzip.nrrd", LpsHeader("gzip") + "\n" + Gzip(Int16Samples()), "", ""},
      {"text.nrrd", LpsHeader("ascii") + "\n0 1 2 3\n4 5 6 7\n", "", ""},
      {"detached.nhdr", LpsHeader("raw", "detached.raw"), "detached.raw", Int16Samples()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.dataFile.empty()) io_test::WriteFile(Path(c.dataFile), c.data);
    auto grid = Load<data::ScalarGrid>(c.name, c.bytes, "Files/VolumeFile");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->spacing, (data::Vec3{1, 2, 3}));
    // LPS (10, 20, 30) is RAS (-10, -20, 30); z runs downwards, so the grid
    // starts at the file's last slice, one step of 3 below.
    EXPECT_EQ(grid->origin, (data::Vec3{-10, -20, 27}));
    // File sample (0, 0, 1) sits at flat index 0 + 0 + 4 = 4.
    EXPECT_EQ(grid->value(0, 0, 0), 4.0f) << "file sample (0, 0, 1)";
    // File sample (1, 1, 0) sits at flat index 1 + 2 + 0 = 3.
    EXPECT_EQ(grid->value(1, 1, 1), 3.0f) << "file sample (1, 1, 0)";
  }
  // A one-dimensional float volume with no space fields: only the big-endian decoding of its two
  // samples is checked.
  std::string big = "NRRD0004\ntype: float\ndimension: 1\nsizes: 2\nendian: big\nencoding: raw\n\n";
  Append<float>(big, 1.5f, true);
  Append<float>(big, -2.0f, true);
  auto line = Load<data::ScalarGrid>("big.nrrd", big, "Files/VolumeFile");
  ASSERT_TRUE(line);
  EXPECT_EQ(io_test::SampleValues(line->samples), (std::vector<float>{1.5f, -2.0f}));
  // The header loads, but its data file is missing, and the error quotes the system's reason after
  // the resolved path.
  EXPECT_EQ(LoadError("lost.nhdr", LpsHeader("raw", "nowhere.raw")),
            "'" + Path("lost.nhdr") + "': nrrd: cannot open '" + Path("nowhere.raw") + "': No such file or directory");
}

}  // namespace
