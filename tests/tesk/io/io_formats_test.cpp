/*
 * Tests the OBJ, PLY, CSV, XYZ and NRRD parsers on in-memory text and bytes, the GridPlacement
 * that maps an oriented volume onto an axis-aligned grid, and the writers by parsing what they
 * produce. Each parser returns a result with ok(), value and error. The malformed-input tests
 * compare the exact error string, so rewording a message in a parser breaks them. Bytes and Raw
 * copy values in the host's byte order, so the binary cases that declare little-endian assume a
 * little-endian host. NRRD output goes through a temporary file because WriteNrrd writes into an
 * AtomicFile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tesk/data/mesh_sources.h"
#include "tesk/io/grid_placement.h"
#include "tesk/io/nrrd_format.h"
#include "tesk/io/obj_format.h"
#include "tesk/io/ply_format.h"
#include "tesk/io/point_cloud_formats.h"

namespace {

using namespace Qorn;
using data::Vec3;

// Appends each float's sizeof bytes as they lie in memory, so three floats give a 12-byte string.
std::string Bytes(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes;
}

// The template argument fixes the width, so Raw<uint8_t>(3) gives one byte and Raw<uint32_t>(0)
// gives four. Without the explicit argument an int literal would always give four bytes.
template <class T>
std::string Raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// ---- OBJ ----

TEST(ObjFormat, ReadsVerticesFacesNormalsAndPolygons) {
  // The fourth vertex carries an extra w component and a CRLF ending, and the vt, g and usemtl
  // lines are accepted without effect. The quad fans from its first corner into {0,1,2} and
  // {0,2,3}. Negative corners count back from the last vertex read: with 4 vertices, -4, -2 and -1
  // are 1, 3 and 4, which are 0, 2 and 3 zero-based.
  auto result = io::ParseObj(
      "# a quad and a triangle\n"
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 1.0\r\n"
      "vt 0 0\nvn 0 0 1\n"
      "g group\nusemtl m\n"
      "f 1//1 2//1 3//1 4//1\n"
      "f -4/1/1 -2/1/1 -1/1/1\n");
  ASSERT_TRUE(result.ok()) << result.error;
  const auto& mesh = result.value;
  ASSERT_EQ(mesh.vertices.size(), 4u);
  // The trailing w is dropped, leaving only x, y and z.
  EXPECT_EQ(mesh.vertices[3], (Vec3{0, 1, 0}));
  ASSERT_EQ(mesh.triangles.size(), 3u);
  EXPECT_EQ(mesh.triangles[0], (data::TriangleMesh::Triangle{0, 1, 2}));
  EXPECT_EQ(mesh.triangles[1], (data::TriangleMesh::Triangle{0, 2, 3}));
  EXPECT_EQ(mesh.triangles[2], (data::TriangleMesh::Triangle{0, 2, 3}));
  ASSERT_TRUE(mesh.hasNormals());
  // Normals are stored per vertex, so the vertex that a corner names receives the normal that the
  // same corner names, here vn 1.
  EXPECT_EQ(mesh.normals[1], (Vec3{0, 0, 1}));
}

// Vertex 4 is never used by a face, so it gets no normal, and the parser then drops every normal
// rather than keep a partial set.
TEST(ObjFormat, NormalsAreDroppedWhenSomeVertexHasNone) {
  auto result = io::ParseObj("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nvn 0 0 1\nf 1//1 2//1 3//1\n");
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_FALSE(result.value.hasNormals());
}

// Line numbers in messages are 1-based. OBJ corners are 1-based as well, so 0 is out of range, and
// -2 with one vertex reaches before the first. 'nan' is refused as a coordinate. '1//1' fails on
// the normal because no vn was read.
TEST(ObjFormat, MalformedFilesSayWhatIsWrong) {
  struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"", "obj: the file holds no vertices"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\n", "obj: the file holds no faces"},
      {"v 0 0\n", "obj line 1: a vertex needs three numbers"},
      {"v 0 0 zero\n", "obj line 1: a vertex needs three numbers"},
      {"v 0 0 nan\n", "obj line 1: a vertex needs three numbers"},
      {"vn 1 2\n", "obj line 1: a normal needs three numbers"},
      {"v 0 0 0\nf 1 1\n", "obj line 2: a face needs at least three corners"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "obj line 3: corner '3' names no vertex of the 2 read so far"},
      {"v 0 0 0\nf 1 1 -2\n", "obj line 2: corner '-2' names no vertex of the 1 read so far"},
      {"v 0 0 0\nf 0 1 1\n", "obj line 2: corner '0' names no vertex of the 1 read so far"},
      {"v 0 0 0\nf 1//1 1 1\n", "obj line 2: corner '1//1' names no normal of the 0 read so far"},
      {"v 0 0 0\nf 1 1 x\n", "obj line 2: corner 'x' names no vertex of the 1 read so far"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(io::ParseObj(c.text).error, c.error);
  }
}

// ---- PLY ----

const char* kAsciiPly =
    "ply\nformat ascii 1.0\ncomment made by hand\n"
    "element vertex 4\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
    "element face 1\nproperty list uchar int vertex_indices\n"
    "element edge 1\nproperty int vertex1\nproperty int vertex2\n"
    "end_header\n"
    "0 0 0 255\n1 0 0 0\n1 1 0 0\n0 1 0 0\n"
    "4 0 1 2 3\n"
    "0 1\n";

// The vertex count appears only in the header, so a test can declare a count that disagrees with
// the body. The face list has a uchar count and uint indices.
std::string BinaryPly(size_t vertexCount, const std::string& body) {
  return "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertexCount) +
         "\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar uint vertex_indices\nend_header\n" +
         body;
}

// 3 vertices × 12 bytes = 36, then one face of 1 count byte plus 3 × 4 index bytes, which is 49
// bytes in all.
std::string GoodBinaryBody() {
  return Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0}) + Raw<uint8_t>(3) + Raw<uint32_t>(0) + Raw<uint32_t>(1) +
         Raw<uint32_t>(2);
}

// The uchar red property is skipped over, and so is the edge element after the faces. The quad
// fans into two triangles, and no normals appear.
TEST(PlyFormat, ReadsAsciiWithExtraPropertiesAndElements) {
  auto result = io::ParsePly(kAsciiPly);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.value.vertices.size(), 4u);
  EXPECT_EQ(result.value.vertices[2], (Vec3{1, 1, 0}));
  ASSERT_EQ(result.value.triangles.size(), 2u);
  EXPECT_EQ(result.value.triangles[1], (data::TriangleMesh::Triangle{0, 2, 3}));
  EXPECT_FALSE(result.value.hasNormals());
}

TEST(PlyFormat, KeepsTheColoursAMeshToolGaveItsVertices) {
  // As mesh editors write a coloured scan: byte channels, alpha, an extra
  // per-vertex quality the reader ignores.
  const char* kColouredPly =
      "ply\nformat ascii 1.0\ncomment exported by a mesh editor\nelement vertex 3\n"
      "property float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
      "property uchar blue\nproperty uchar alpha\nproperty float quality\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n"
      "0 0 0 255 0 0 255 0.5\n1 0 0 0 255 0 255 0.5\n0 1 0 0 0 255 51 0.5\n3 0 1 2\n";
  // Byte channels are divided by 255, so 255 becomes 1 and alpha 51 becomes 0.2. The float quality
  // column is read past and then discarded.
  auto result = io::ParsePly(kColouredPly);
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_TRUE(result.value.hasColors());
  EXPECT_EQ(result.value.colors[0], (data::Color{1, 0, 0, 1}));
  EXPECT_EQ(result.value.colors[1], (data::Color{0, 1, 0, 1}));
  EXPECT_EQ(result.value.colors[2], (data::Color{0, 0, 1, 0.2f}));
  // kAsciiPly has red but no green or blue, and that is not enough for colours.
  EXPECT_FALSE(io::ParsePly(kAsciiPly).value.hasColors());
}

TEST(PlyFormat, ReadsBinaryLittleEndian) {
  auto result = io::ParsePly(BinaryPly(3, GoodBinaryBody()));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.value.vertices[1], (Vec3{1, 0, 0}));
  EXPECT_EQ(result.value.triangles.size(), 1u);
}

// Cutting 2 bytes off the body truncates face 0's last index. A declared 4000000000 vertices is
// checked against the bytes present and refused before any reading. Two extra bytes after the last
// element are counted and reported. A count of 2 vertices with index 2 is out of range, and a face
// with count 2 is too short.
TEST(PlyFormat, MalformedFilesSayWhatIsWrong) {
  const std::string body = GoodBinaryBody();
  struct {
    std::string text;
    const char* error;
  } kCases[] = {
      {"", "ply: the file does not start with 'ply'"},
      {"plyx\n", "ply: the file does not start with 'ply'"},
      {"ply\nformat ascii 1.0\nelement vertex 1\n", "ply: the header has no 'end_header'"},
      {"ply\nformat binary_middle_endian 1.0\nend_header\n",
       "ply: format 'binary_middle_endian' is not supported (ascii, binary_little_endian or binary_big_endian)"},
      {"ply\nelement vertex 0\nend_header\n", "ply: the header has no format line"},
      {"ply\nformat ascii 1.0\nproperty float x\nend_header\n", "ply: a property comes before any element"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n", "ply: unknown property type 'quad'"},
      {"ply\nformat ascii 1.0\nelement vertex -1\nend_header\n", "ply: bad element line 'element vertex -1'"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n",
       "ply: the vertex element lacks x, y or z"},
      {BinaryPly(3, body.substr(0, body.size() - 2)),
       "ply: truncated or malformed data in face 0 (property vertex_indices)"},
      {BinaryPly(4000000000u, body), "ply: truncated data: the header declares 4000000000 vertex entries, more than the file can hold"},
      {BinaryPly(3, body + "xx"), "ply: 2 bytes of data follow the last element the header declares"},
      {BinaryPly(2, Bytes({0, 0, 0, 1, 0, 0}) + Raw<uint8_t>(3) + Raw<uint32_t>(0) + Raw<uint32_t>(1) + Raw<uint32_t>(2)),
       "ply: face 0 refers to vertex 2 but there are 2 vertices"},
      {BinaryPly(3, Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0}) + Raw<uint8_t>(2) + Raw<uint32_t>(0) + Raw<uint32_t>(1)),
       "ply: face 0 has fewer than three corners"},
      {"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
       "ply: truncated or malformed data in face 0 (property vertex_indices)"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
       "end_header\n0 0 0\n",
       "ply: the file holds no faces"},
      {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
       "element vertex 1\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
       "property uchar green\nproperty uchar blue\nend_header\n0 0 0\n1 0 0 255 0 0\n",
       "ply: the header declares more than one vertex element"},
      // An element without properties holds no bytes, however many entries it declares.
      {"ply\nformat ascii 1.0\nelement nothing 9000000000000000000\nend_header\n",
       "ply: the file has no vertex element"},
  };
  // The trace shows the expected error, not the text, because many of the texts are binary.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(io::ParsePly(c.text).error, c.error);
  }
}

// ---- CSV and XYZ ----

TEST(PointCloudFormats, ReadCsvWithAndWithoutHeader) {
  // Without a header, the first three columns are x, y and z and a fourth is a scalar. Header
  // names match in either case, with spaces trimmed, and they map columns by name. So
  // "id,z,y,x,value" takes x from the fourth column and the scalar 9 from 'value'. Comment and
  // blank lines before the header are skipped.
  struct {
    const char* text;
    size_t points;
    bool scalars;
    Vec3 first;
    float firstScalar;
  } kCases[] = {
      {"1,2,3\n4,5,6\n", 2, false, {1, 2, 3}, 0},
      {"1,2,3,0.5\n4,5,6,1.5\n", 2, true, {1, 2, 3}, 0.5f},
      {"X, Y, Z\n1, 2, 3\r\n", 1, false, {1, 2, 3}, 0},
      {"id,z,y,x,value\n7,3,2,1,9\n", 1, true, {1, 2, 3}, 9},
      {"# comment\n\nx,y,z,temperature\n1,2,3,-4\n", 1, true, {1, 2, 3}, -4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto result = io::ParseCsvPoints(c.text);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.points.size(), c.points);
    EXPECT_EQ(result.value.points[0], c.first);
    EXPECT_EQ(result.value.hasScalars(), c.scalars);
    // scalars[0] is read only when scalars exist, because otherwise the vector is empty.
    if (c.scalars) {
      EXPECT_EQ(result.value.scalars[0], c.firstScalar);
    }
  }
}

TEST(PointCloudFormats, ReadXyz) {
  // Fields are split on any run of spaces or tabs, and a fourth value becomes the scalar.
  auto result = io::ParseXyzPoints("# points\n1 2 3 0.25\n\t4  5 6 1\n");
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.value.points.size(), 2u);
  EXPECT_EQ(result.value.points[1], (Vec3{4, 5, 6}));
  EXPECT_EQ(result.value.scalars[0], 0.25f);
}

TEST(PointCloudFormats, MalformedFilesSayWhatIsWrong) {
  struct {
    bool csv;
    const char* text;
    const char* error;
  } kCases[] = {
      {true, "", "csv: the file holds no points"},
      {true, "x,y,z\n", "csv: the file holds no points"},
      {true, "a,b,c\n1,2,3\n", "csv line 1: the header names no x, y and z columns"},
      {true, "1,2\n", "csv line 1: a point needs at least three values (x, y, z)"},
      {true, "1,2,3\n4,5\n", "csv line 2: has 2 values, expected 3"},
      {true, "x,y,z\n1,2,3,4\n", "csv line 2: has 4 values, expected 3"},
      {true, "1,2,3\n4,five,6\n", "csv line 2: the coordinates are not all numbers"},
      {true, "x,y,z,s\n1,2,3,hot\n", "csv line 2: the scalar 'hot' is not a number"},
      {false, "1 2 3\n4 5 6 7\n", "xyz line 2: has 4 values, expected 3"},
      {false, "x y z\n", "xyz: the file holds no points"},
      {false, "x y z\n1 2\n", "xyz line 2: has 2 values, expected 3"},
      {false, "\n# only a comment\n", "xyz: the file holds no points"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Both parsers must return one common result type for the conditional operator to compile.
    EXPECT_EQ((c.csv ? io::ParseCsvPoints(c.text) : io::ParseXyzPoints(c.text)).error, c.error);
  }
}

// ---- NRRD ----

std::string Nrrd(const std::string& fields, const std::string& data) {
  // The fields end with a newline, and the added "\n" makes the empty line that closes an NRRD
  // header. The data follows right after it.
  return "NRRD0004\n# comment\n" + fields + "\n" + data;
}

// Every case holds two samples. The second is chosen to need the type's sign or full range, such
// as -300 for short and 60000 for unsigned short, and it must come back unchanged through value().
TEST(NrrdFormat, ReadsEverySampleTypeAndGeometry) {
  const std::string geometry = "dimension: 3\nsizes: 2 1 1\nendian: little\nencoding: raw\n";
  struct {
    std::string type;
    std::string data;
    float second;
  } kCases[] = {
      {"uchar", Raw<uint8_t>(1) + Raw<uint8_t>(250), 250},
      {"short", Raw<int16_t>(1) + Raw<int16_t>(-300), -300},
      {"unsigned short", Raw<uint16_t>(1) + Raw<uint16_t>(60000), 60000},
      {"int", Raw<int32_t>(1) + Raw<int32_t>(-70000), -70000},
      {"float", Bytes({1, 2.5f}), 2.5f},
      {"double", Raw<double>(1) + Raw<double>(0.125), 0.125f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    const auto result = io::ParseNrrd(Nrrd("type: " + c.type + "\n" + geometry, c.data));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.nx, 2);
    EXPECT_EQ(result.value.samples.value(0), 1.0f);
    EXPECT_EQ(result.value.samples.value(1), c.second);
  }

  // This is a 2D volume, so nz is 1, and the third axis gets spacing 1 and origin 0. The spacings
  // 0.5 and 2 come from the lengths of the direction vectors. The "key:=value" line is accepted,
  // and the two zero bytes are the 1 × 2 uchar samples.
  auto spaced = io::ParseNrrd(Nrrd(
      "type: uchar\ndimension: 2\nsizes: 1 2\nencoding: raw\nspace dimension: 2\n"
      "space directions: (0.5,0) (0,2)\nspace origin: (1,-1)\nkey:=value\n",
      std::string(2, '\0')));
  ASSERT_TRUE(spaced.ok()) << spaced.error;
  EXPECT_EQ(spaced.value.nz, 1);
  EXPECT_EQ(spaced.value.spacing, (Vec3{0.5f, 2, 1}));
  EXPECT_EQ(spaced.value.origin, (Vec3{1, -1, 0}));
}

// Endian is required once the encoding is raw. 'sizes' must have one number per dimension. With
// two floats declared, 4 bytes are too few and 12 bytes leave 4 over. A separate data file is
// refused because ParseNrrd has no path to resolve it against.
TEST(NrrdFormat, MalformedFilesSayWhatIsWrong) {
  const std::string ok = "type: float\ndimension: 1\nsizes: 2\nendian: little\nencoding: raw\n";
  struct {
    std::string text;
    const char* error;
  } kCases[] = {
      {"NRRD0009\n\n", "nrrd: the file does not start with a NRRD0001..NRRD0005 magic line"},
      {"NRRD0004\ntype: float\n", "nrrd: the header does not end with an empty line"},
      {Nrrd("type float\n", ""), "nrrd: bad header line 'type float'"},
      {Nrrd("dimension: 1\n", ""), "nrrd: the header has no 'type'"},
      {Nrrd("type: quad\n", ""), "nrrd: sample type 'quad' is not supported"},
      {Nrrd("type: float\nencoding: bzip2\n", ""), "nrrd: encoding 'bzip2' is not supported (raw, gzip or ascii)"},
      {Nrrd("type: float\nencoding: raw\n", ""), "nrrd: the header has no 'endian'"},
      {Nrrd("type: float\nencoding: raw\nendian: middle\n", ""), "nrrd: endian 'middle' is not supported (little or big)"},
      {Nrrd("type: float\nencoding: raw\nendian: little\ndimension: 4\n", ""), "nrrd: 'dimension' must be 1, 2 or 3"},
      {Nrrd("type: float\nencoding: raw\nendian: little\ndimension: 2\nsizes: 2\n", ""),
       "nrrd: 'sizes' must hold 2 numbers"},
      {Nrrd("type: float\nencoding: raw\nendian: little\ndimension: 1\nsizes: 0\n", ""),
       "nrrd: bad size 0 in 'sizes'"},
      {Nrrd(ok, Bytes({1})), "nrrd: truncated data: the header's sizes need 8 bytes, the file holds 4"},
      {Nrrd(ok, Bytes({1, 2, 3})), "nrrd: 4 bytes more data than the header's sizes describe"},
      {Nrrd(ok + "data file: other.raw\n", ""),
       "nrrd: the data is in a separate file, which needs the header's own path"},
      {Nrrd(ok + "spacings: -1\n", Bytes({1, 2})), "nrrd: the spacing of axis 0 is not a positive number"},
      {Nrrd(ok + "spacings: 1 1\n", Bytes({1, 2})), "nrrd: 'spacings' must hold 1 numbers"},
      {Nrrd("type: float\ndimension: 2\nsizes: 1 1\nendian: little\nencoding: raw\n"
            "space directions: (1,0) (2,0)\n",
            Bytes({1})),
       "nrrd: two index axes run along the same axis of space"},
      {Nrrd(ok + "space origin: (1,2\n", Bytes({1, 2})), "nrrd: 'space origin' must be one vector of 1 numbers"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    // The trace uses the expected error, since the text may hold binary data.
    EXPECT_EQ(io::ParseNrrd(c.text).error, c.error);
  }
}

TEST(NrrdFormat, ReadsEverySampleOfALargeVolume) {
  std::string data;
  // Values such as 200002 × 7 − 30000 leave the int16 range. The same cast wraps the written value
  // and the expected one, so the two still match.
  for (int i = 0; i < 200'003; ++i) data += Raw<int16_t>(static_cast<int16_t>(i * 7 - 30000));
  const auto result =
      io::ParseNrrd(Nrrd("type: short\ndimension: 3\nsizes: 200003 1 1\nendian: little\nencoding: raw\n", data));
  ASSERT_TRUE(result.ok()) << result.error;
  ASSERT_EQ(result.value.samples.size(), 200'003u);
  EXPECT_EQ(result.value.samples.as<int16_t>()[1], static_cast<int16_t>(7 - 30000));
  EXPECT_EQ(result.value.samples.as<int16_t>().back(), static_cast<int16_t>(200'002 * 7 - 30000));
}

// ---- volumes placed on the world's axes ----

TEST(GridPlacement, EverySampleLandsWhereItsFileSaysWhateverTheAxesOrderAndSense) {
  // Each case: the world axis each index axis runs along, and its sign.
  const struct {
    // worldOf[axis] is the world axis that index axis runs along, and sign[axis] is its direction.
    std::array<int, 3> worldOf;
    std::array<int, 3> sign;
  } kCases[] = {
      {{0, 1, 2}, {1, 1, 1}},   {{0, 1, 2}, {-1, 1, 1}},  {{0, 1, 2}, {1, -1, 1}},  {{0, 1, 2}, {1, 1, -1}},
      {{0, 1, 2}, {-1, -1, 1}}, {{0, 1, 2}, {-1, -1, -1}}, {{2, 0, 1}, {1, -1, 1}}, {{1, 0, 2}, {1, 1, -1}},
  };
  const std::array<int, 3> counts{3, 4, 5};
  // The counts and steps differ on every axis, so a swapped or reversed axis moves samples to a
  // place the check can tell apart.
  const std::array<double, 3> steps{0.5, 2, 3};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.worldOf[0]) + std::to_string(c.worldOf[1]) + std::to_string(c.worldOf[2]) + " " +
                 std::to_string(c.sign[0]) + std::to_string(c.sign[1]) + std::to_string(c.sign[2]));
    io::OrientedVolume volume;
    volume.counts = counts;
    volume.origin = {10, -20, 30};
    for (int axis = 0; axis < 3; ++axis) {
      volume.axes[axis] = {0, 0, 0};
      // Each index axis becomes a vector with a single nonzero component. For the case
      // {2,0,1},{1,-1,1} this gives axis 0 = (0,0,0.5), axis 1 = (-2,0,0) and axis 2 = (0,3,0).
      volume.axes[axis][c.worldOf[axis]] = c.sign[axis] * steps[axis];
    }
    std::vector<float> samples(3 * 4 * 5);
    for (int n = 0; n < 3 * 4 * 5; ++n) samples[n] = static_cast<float>(n);
    // The expected world positions below are computed from this copy, so they do not depend on
    // what state volume is in after start.
    const io::OrientedVolume original = volume;

    data::ScalarGrid grid;
    std::string error;
    io::GridPlacement placement;
    // start must succeed before any put; on failure it fills error.
    ASSERT_TRUE(placement.start(volume, data::SampleType::kFloat, grid, error)) << error;
    // Only the identity axis order with all positive signs keeps the file's sample order.
    EXPECT_EQ(placement.inFileOrder(), c.worldOf == (std::array<int, 3>{0, 1, 2}) && c.sign == (std::array<int, 3>{1, 1, 1}));
    // In pieces that end inside rows and slices, as a reader's pieces do.
    for (size_t first = 0, piece = 1; first < samples.size(); first += piece, piece += 6)
      placement.put(std::as_bytes(std::span(samples).subspan(first, std::min(piece, samples.size() - first))));
    // n counts in file order with i fastest, matching samples[n] = n.
    int n = 0;
    for (int k = 0; k < 5; ++k)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i, ++n) {
          // The world position is origin + i·axis0 + j·axis1 + k·axis2. It is then mapped back
          // through the grid's own origin and spacing, so a flipped axis passes only if the grid's
          // origin moved to that axis's low end.
          std::array<double, 3> world = original.origin;
          for (int w = 0; w < 3; ++w) world[w] += i * original.axes[0][w] + j * original.axes[1][w] + k * original.axes[2][w];
          const float spacing[3] = {grid.spacing.x, grid.spacing.y, grid.spacing.z};
          const float origin[3] = {grid.origin.x, grid.origin.y, grid.origin.z};
          int at[3];
          for (int w = 0; w < 3; ++w) at[w] = static_cast<int>(std::lround((world[w] - origin[w]) / spacing[w]));
          ASSERT_TRUE(at[0] >= 0 && at[0] < grid.nx && at[1] >= 0 && at[1] < grid.ny && at[2] >= 0 && at[2] < grid.nz)
              << "sample " << n << " falls outside the grid";
          EXPECT_EQ(grid.at(at[0], at[1], at[2]), static_cast<float>(n)) << "sample " << i << "," << j << "," << k;
        }
  }
}

// ---- writers read back to equal data ----

// The bytes WriteNrrd puts in a file.
std::string WrittenNrrd(const data::ScalarGrid& grid) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tesk_written_" + std::to_string(::getpid()) + ".nrrd");
  io::AtomicFile file(path.string());
  std::string error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
  // void. On failure the bytes read below may be empty or partial.
  EXPECT_TRUE(io::WriteNrrd(grid, file, error) && file.commit(error)) << error;
  std::ifstream stream(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(stream), {});
  std::filesystem::remove(path);
  return bytes;
}

TEST(FormatWriters, MeshesReadBackEqual) {
  // The same torus is tested with and without normals. Equality is exact, so each writer's
  // encoding must reproduce every float bit and every index.
  data::TriangleMesh torus = data::TorusMesh(1.0f, 0.3f, 12, 7);
  data::TriangleMesh bare = torus;
  bare.normals.clear();
  for (const auto* mesh : {&torus, &bare}) {
    SCOPED_TRACE(mesh->hasNormals() ? "with normals" : "without normals");
    auto obj = io::ParseObj(io::WriteObj(*mesh));
    auto ply = io::ParsePly(io::WritePly(*mesh));
    ASSERT_TRUE(obj.ok()) << obj.error;
    ASSERT_TRUE(ply.ok()) << ply.error;
    for (const auto* read : {&obj.value, &ply.value}) {
      EXPECT_EQ(read->vertices, mesh->vertices);
      EXPECT_EQ(read->normals, mesh->normals);
      EXPECT_EQ(read->triangles, mesh->triangles);
    }
  }
}

TEST(FormatWriters, VertexColoursReadBackAsTheirNearestByte) {
  data::TriangleMesh mesh = data::TorusMesh(1.0f, 0.3f, 6, 4);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    // Each share is exactly byte i / 255, so the red values come back unchanged and green comes
    // back as (255 − i) / 255.
    const float share = static_cast<float>(i) / 255.0f;
    mesh.colors.push_back({share, 1 - share, 0.5f, 1});
  }
  auto ply = io::ParsePly(io::WritePly(mesh));
  ASSERT_TRUE(ply.ok()) << ply.error;
  ASSERT_TRUE(ply.value.hasColors());
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(ply.value.colors[i].r, static_cast<float>(i) / 255.0f);
    EXPECT_FLOAT_EQ(ply.value.colors[i].g, static_cast<float>(255 - i) / 255.0f);
    EXPECT_FLOAT_EQ(ply.value.colors[i].b, 128.0f / 255.0f);  // 127.5 rounds up
    EXPECT_EQ(ply.value.colors[i].a, 1.0f);
  }
  EXPECT_EQ(ply.value.vertices, mesh.vertices);
  EXPECT_EQ(ply.value.normals, mesh.normals);
}

TEST(FormatWriters, PointCloudsAndGridsReadBackEqual) {
  data::PointCloud cloud;
  // The points mix tiny and huge magnitudes, 1/3 and a negative zero, which tests how the CSV
  // writer prints floats.
  cloud.points = {{0.1f, -2.5e-7f, 3e8f}, {1.0f / 3, 2, -0.0f}};
  cloud.scalars = {0.7f, -1e-30f};
  for (bool scalars : {true, false}) {
    data::PointCloud input = cloud;
    // Without scalars, the read-back must also have none, which shows no scalar column was
    // written.
    if (!scalars) input.scalars.clear();
    auto read = io::ParseCsvPoints(io::WriteCsvPoints(input));
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value.points, input.points);
    EXPECT_EQ(read.value.scalars, input.scalars);
  }

  data::ScalarGrid grid;
  grid.resize(3, 2, 4);
  grid.origin = {-1.5f, 0.25f, 1.0f / 3};
  grid.spacing = {0.1f, 2, 0.3f};
  // samples.as<float>() reads the samples as floats, so this grid's type after resize must be
  // float.
  for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples.as<float>()[i] = static_cast<float>(i) * 0.37f - 2;
  auto read = io::ParseNrrd(WrittenNrrd(grid));
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.value.nx, 3);
  EXPECT_EQ(read.value.ny, 2);
  EXPECT_EQ(read.value.nz, 4);
  EXPECT_EQ(read.value.origin, grid.origin);
  EXPECT_EQ(read.value.spacing, grid.spacing);
  EXPECT_EQ(read.value.samples, grid.samples);
}

TEST(FormatWriters, GridsAreWrittenInTheirOwnSampleType) {
  const struct {
    data::SampleType type;
    const char* header;
  } kCases[] = {
      {data::SampleType::kFloat, "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 3 1\n"},
      {data::SampleType::kUint8, "NRRD0004\ntype: unsigned char\ndimension: 3\nsizes: 2 3 1\n"},
      {data::SampleType::kInt16, "NRRD0004\ntype: short\ndimension: 3\nsizes: 2 3 1\n"},
      {data::SampleType::kUint32, "NRRD0004\ntype: unsigned int\ndimension: 3\nsizes: 2 3 1\n"},
      {data::SampleType::kDouble, "NRRD0004\ntype: double\ndimension: 3\nsizes: 2 3 1\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header);
    data::ScalarGrid grid;
    grid.resize(2, 3, 1, c.type);
    // A byte pattern of i·37 mod 100 fills the raw storage, so any reordering or type conversion
    // would change the bytes.
    for (size_t i = 0; i < grid.samples.byteSize(); ++i) grid.samples.bytes()[i] = static_cast<std::byte>(i * 37 % 100);
    const std::string text = WrittenNrrd(grid);
    EXPECT_EQ(text.substr(0, std::string(c.header).size()), c.header);
    // The data starts after the first blank line, 2 characters past find("\n\n"). Six samples of a
    // double are 48 bytes, which shows no widening to float.
    EXPECT_EQ(text.size() - text.find("\n\n") - 2, 6 * data::SizeOf(c.type)) << "the samples take their own bytes";
    auto read = io::ParseNrrd(text);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value.samples, grid.samples) << "same type, same bytes";
  }
}

}  // namespace
