// The named arrays of legacy VTK files, and the rectilinear, curvilinear
// and unstructured datasets. The committed fixtures legacy_*.vtk were written
// by VTK's own legacy writers (vtkStructuredPointsWriter, vtkDataSetWriter,
// vtkPolyDataWriter, vtkRectilinearGridWriter, vtkStructuredGridWriter,
// vtkUnstructuredGridWriter) and vtk_legacy_expectations.h holds what VTK's
// readers report of them; fixtures/make_vtk_legacy_fixtures.py wrote both.
// The cases after them are small files written here, in the layout those
// writers use, for what the fixtures cannot show: orders of sections,
// types, and broken files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "tesk/io/data_formats.h"
#include "tesk/io/vtk_format.h"
#include "tests/tesk/io/fixtures/vtk_legacy_expectations.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using data::SampleType;
namespace fixtures = legacy_vtk_fixtures;

// TESK_SOURCE_DIR must be defined when the test is built, so the committed fixtures are found
// whatever the working directory.
std::string FixturePath(const char* file) { return std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/" + file; }

// WithSamples calls the lambda with a span of the array's real type, so any sample type is read as
// a double.
double ValueAt(const data::SampleArray& values, size_t i) {
  return data::WithSamples(values,
                           [i]<class T>(std::span<const T> samples) { return static_cast<double>(samples[i]); });
}

// Near enough for values VTK prints with nine digits, and for text colours of six.
void ExpectClose(double actual, double expected, const std::string& what) {
  // The tolerance grows with the size of the expected value: 2e-6 for 0, and about 2e-3 for 1000.
  EXPECT_NEAR(actual, expected, 2e-6 * (1 + std::abs(expected))) << what;
}

// An array's samples against what VTK reports of it.
void ExpectArray(const data::SampleArray& values, int components, const fixtures::LegacyArray& expected) {
  SCOPED_TRACE(std::string("array ") + expected.name);
  EXPECT_EQ(components, expected.components);
  ASSERT_EQ(values.size(), static_cast<size_t>(expected.tuples) * expected.components);
  EXPECT_STREQ(data::SampleTypeName(values.type()), expected.type);
  for (size_t i = 0; i < 3 && i < values.size(); ++i)
    ExpectClose(ValueAt(values, i), expected.first[i], "value " + std::to_string(i));
  ExpectClose(ValueAt(values, values.size() - 1), expected.last, "last value");
  double sum = 0;
  for (size_t i = 0; i < values.size(); ++i) sum += ValueAt(values, i);
  // The sum uses a looser relative tolerance than single values, since rounding adds up over many
  // values.
  EXPECT_NEAR(sum, expected.sum, 1e-5 * (1 + std::abs(expected.sum))) << "sum";
}

void ExpectNamedArray(const data::DataArrays& arrays, const fixtures::LegacyArray& expected) {
  // The fixture row says whether the array is per cell or per point, and only that list is
  // searched.
  const data::DataArray* array = expected.cell ? arrays.findCell(expected.name) : arrays.findPoint(expected.name);
  ASSERT_TRUE(array) << (expected.cell ? "no cell array " : "no point array ") << expected.name;
  ExpectArray(array->values, array->components, expected);
}

// Linear scan over every row of the fixture table; a file with no rows gives an empty list.
std::vector<fixtures::LegacyArray> ArraysOf(const char* file) {
  std::vector<fixtures::LegacyArray> found;
  for (const auto& array : fixtures::kArrays)
    if (std::string(array.file) == file) found.push_back(array);
  return found;
}

// VTK's active scalars are ours too when they are a scalar; colour scalars
// are not, and then the first point array of one component in the file is.
std::string ExpectedScalarName(const fixtures::LegacyFile& file) {
  // VTK's active name counts only if it names a one-component point array of the file.
  for (const auto& array : ArraysOf(file.file))
    if (!array.cell && std::string(array.name) == file.scalarName && array.components == 1) return file.scalarName;
  for (const auto& array : ArraysOf(file.file))
    if (!array.cell && array.components == 1) return array.name;
  // An empty name means no one-component point array exists, and the mesh must then have no active
  // scalar.
  return "";
}

void ExpectGrid(const data::ScalarGrid& grid, const fixtures::LegacyFile& file) {
  EXPECT_EQ(grid.sampleCount(), static_cast<size_t>(file.points));
  EXPECT_EQ(grid.cellCount(), static_cast<size_t>(file.cells));
  EXPECT_EQ(grid.scalarName, file.scalarName);
  for (const auto& array : ArraysOf(file.file)) {
    // The grid's active point scalars live in samples, not in arrays, so they are checked against
    // the file's row there.
    if (!array.cell && grid.scalarName == array.name)
      ExpectArray(grid.samples, 1, array);
    else
      ExpectNamedArray(grid.arrays, array);
  }
  // The +1 counts the active scalars kept in samples, so every other array VTK reports must appear
  // exactly once among the points and cells.
  EXPECT_EQ(grid.arrays.points.size() + grid.arrays.cells.size() + 1, ArraysOf(file.file).size());
}

void ExpectMesh(const data::TriangleMesh& mesh, const fixtures::LegacyFile& file) {
  EXPECT_EQ(mesh.vertices.size(), static_cast<size_t>(file.points));
  EXPECT_EQ(mesh.triangles.size(), static_cast<size_t>(file.cells));
  EXPECT_EQ(mesh.scalarName, ExpectedScalarName(file));
  for (const auto& array : ArraysOf(file.file)) ExpectNamedArray(mesh.arrays, array);
}

void ExpectLines(const data::LineSet& lines, const fixtures::LegacyFile& file) {
  EXPECT_EQ(lines.segments.size(), static_cast<size_t>(file.cells));
  for (const auto& array : ArraysOf(file.file)) ExpectNamedArray(lines.arrays, array);
}

void ExpectCells(const data::UnstructuredCells& cells, const fixtures::LegacyFile& file) {
  EXPECT_EQ(cells.points.size(), static_cast<size_t>(file.points));
  EXPECT_EQ(cells.cellCount(), static_cast<size_t>(file.cells));
  // Offsets have one more entry than cells, and the last equals the connectivity length, so cell c
  // spans offsets[c] to offsets[c+1].
  EXPECT_EQ(cells.offsets.size(), cells.cellCount() + 1);
  EXPECT_EQ(cells.offsets.back(), cells.connectivity.size());
  for (const auto& array : ArraysOf(file.file)) ExpectNamedArray(cells.arrays, array);
}

TEST(LegacyVtkArrays, FilesHoldEveryArrayVtkReportsOfThem) {
  for (const auto& file : fixtures::kFiles) {
    const std::string kind = file.kind;
    // Surface files go through LoadDataFile as a boundary mesh; their arrays are checked in the
    // boundary-surface test.
    if (kind == "surface") continue;  // the boundary surface has its own test
    SCOPED_TRACE(std::string(file.file) + " written by " + file.tool);
    // Unstructured grids are parsed straight into cells, without LoadDataFile, so the cell arrays
    // can be compared before any surface is built.
    if (kind == "cells") {
      std::string bytes, error;
      ASSERT_TRUE(io::ReadWholeFile(FixturePath(file.file), bytes, error)) << error;
      const auto cells = io::ParseVtkUnstructuredCells(bytes);
      ASSERT_EQ(cells.error, "");
      ExpectCells(cells.value, file);
      continue;
    }
    const io::DataParse parse = io::LoadDataFile(FixturePath(file.file));
    ASSERT_EQ(parse.error, "");
    if (kind == "grid") {
      const auto* grid = std::get_if<data::SharedScalarGrid>(&parse.data);
      ASSERT_TRUE(grid && *grid);
      ExpectGrid(**grid, file);
    } else if (kind == "mesh") {
      const auto* mesh = std::get_if<data::SharedTriangleMesh>(&parse.data);
      ASSERT_TRUE(mesh && *mesh);
      ExpectMesh(**mesh, file);
    } else {
      const auto* lines = std::get_if<data::SharedLineSet>(&parse.data);
      ASSERT_TRUE(lines && *lines);
      ExpectLines(**lines, file);
    }
  }
}

TEST(LegacyVtkArrays, RectilinearGridsKeepUnevenAxesAndTurnEvenOnesUniform) {
  for (const auto& expected : fixtures::kAxes) {
    SCOPED_TRACE(expected.file);
    const io::DataParse parse = io::LoadDataFile(FixturePath(expected.file));
    ASSERT_EQ(parse.error, "");
    const data::ScalarGrid& grid = **std::get_if<data::SharedScalarGrid>(&parse.data);
    // Evenly spaced axes must become uniform and uneven ones rectilinear; the two results are
    // checked against each other.
    EXPECT_EQ(grid.isUniform(), expected.even);
    EXPECT_EQ(grid.isRectilinear(), !expected.even);
    for (int axis = 0; axis < 3; ++axis) {
      const auto& [count, first, last] = expected.axes[axis];
      ASSERT_EQ(grid.count(axis), count);
      // The first and last grid points give each axis's first and last coordinates.
      const data::Vec3 low = grid.positionOf(0, 0, 0);
      const data::Vec3 high = grid.positionOf(grid.nx - 1, grid.ny - 1, grid.nz - 1);
      ExpectClose(low[axis], first, "first coordinate");
      ExpectClose(high[axis], last, "last coordinate");
    }
    if (!expected.even) {
      // Every uneven fixture is expected to have 0.1 as its second X coordinate.
      EXPECT_FLOAT_EQ(grid.axes[0][1], 0.1f);
    }
  }
}

TEST(LegacyVtkArrays, StructuredGridsKeepEveryPointsPosition) {
  for (const auto& expected : fixtures::kPositions) {
    SCOPED_TRACE(std::string(expected.file) + " point " + std::to_string(expected.index));
    const io::DataParse parse = io::LoadDataFile(FixturePath(expected.file));
    ASSERT_EQ(parse.error, "");
    const data::ScalarGrid& grid = **std::get_if<data::SharedScalarGrid>(&parse.data);
    // Structured grids must keep one position per point, so a curvilinear grid is required before
    // points is indexed.
    ASSERT_TRUE(grid.isCurvilinear());
    for (int axis = 0; axis < 3; ++axis)
      ExpectClose(grid.points[expected.index][axis], expected.position[axis], "coordinate");
  }
}

// The surface VTK's surface filter finds, triangulated: the faces the two
// hexahedra do not share and the tetrahedron's four; the line is no face.
TEST(LegacyVtkArrays, UnstructuredGridsBecomeTheirBoundarySurface) {
  for (const auto& file : fixtures::kFiles) {
    if (std::string(file.kind) != "surface") continue;
    SCOPED_TRACE(file.file);
    const io::DataParse parse = io::LoadDataFile(FixturePath(file.file));
    ASSERT_EQ(parse.error, "");
    const data::TriangleMesh& mesh = **std::get_if<data::SharedTriangleMesh>(&parse.data);
    EXPECT_EQ(mesh.vertices.size(), static_cast<size_t>(file.points));
    EXPECT_EQ(mesh.triangles.size(), static_cast<size_t>(file.cells));
    EXPECT_EQ(mesh.scalarName, file.scalarName);
    const data::DataArray* potential = mesh.arrays.findPoint("potential");
    const data::DataArray* block = mesh.arrays.findCell("block");
    ASSERT_TRUE(potential && block);
    EXPECT_EQ(potential->tuples(), mesh.vertices.size());
    ASSERT_EQ(block->tuples(), mesh.triangles.size());
    int fromTetrahedron = 0;
    // Each triangle carries its source cell's "block" value: 3 would mean a triangle built from
    // the line, and each of the tetrahedron's 4 faces gives one triangle with block 2.
    for (size_t t = 0; t < block->tuples(); ++t) {
      EXPECT_NE(block->value(t), 3.0f) << "a triangle of the line";
      fromTetrahedron += block->value(t) == 2.0f;
    }
    EXPECT_EQ(fromTetrahedron, 4);
  }
}

// --- Small files written here.

template <class T>
void AppendBigEndian(std::string& bytes, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof raw);
  std::reverse(raw, raw + sizeof raw);
  bytes.append(raw, sizeof raw);
}

// A 2 x 2 x 1 grid has 4 points and 1 cell. The head has no data sections, so each case appends
// its own.
const char* kGridHead =
    "# vtk DataFile Version 3.0\ngrid\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 1\n"
    "SPACING 1 1 1\nORIGIN 0 0 0\n";

// On failure an empty grid is returned, so the calling test fails on its own checks instead of
// dereferencing null.
data::ScalarGrid ParseGrid(const std::string& bytes) {
  auto result = io::ParseVtk(bytes);
  EXPECT_EQ(result.error, "");
  const auto* grid = std::get_if<data::ScalarGrid>(&result.value);
  return grid ? *grid : data::ScalarGrid();
}

TEST(LegacyVtkArrays, TheFirstPointScalarsStayActiveWhereverTheyStand) {
  // density is the first one-component point scalars. cell_first is per cell, wind is vectors and
  // rgb has three components, so none of them can become active.
  const data::ScalarGrid grid = ParseGrid(std::string(kGridHead) +
                                          "CELL_DATA 1\nSCALARS cell_first float\nLOOKUP_TABLE default\n9\n"
                                          "POINT_DATA 4\nVECTORS wind float\n0 0 1 0 1 0 1 0 0 1 1 1\n"
                                          "SCALARS rgb float 3\nLOOKUP_TABLE default\n0 0 0 1 1 1 2 2 2 3 3 3\n"
                                          "SCALARS density short\nLOOKUP_TABLE default\n5 6 7 8\n"
                                          "SCALARS second double\nLOOKUP_TABLE default\n1 2 3 4\n");
  EXPECT_EQ(grid.scalarName, "density");
  EXPECT_EQ(grid.type(), SampleType::kInt16);
  EXPECT_EQ(io_test::SampleValues(grid.samples), (std::vector<float>{5, 6, 7, 8}));
  // The point arrays left are wind, rgb and second in file order, so rgb is at index 1.
  ASSERT_EQ(grid.arrays.points.size(), 3u);
  EXPECT_EQ(grid.arrays.points[1]->name, "rgb");
  EXPECT_EQ(grid.arrays.points[1]->components, 3);
  ASSERT_TRUE(grid.arrays.findCell("cell_first"));
}

TEST(LegacyVtkArrays, WithoutScalarsTheFirstOneComponentArrayIsActiveAndVectorsAloneLeaveNone) {
  // A FIELD with a three-component array first and then a one-component 64-bit one. The "%20" in
  // the name must be read as a space.
  const data::ScalarGrid fielded =
      ParseGrid(std::string(kGridHead) +
                "POINT_DATA 4\nFIELD FieldData 2\nflow 3 4 float\n0 0 1 0 1 0 1 0 0 1 1 1\n"
                "level%20set 1 4 long\n-9007199254740992 0 1 9007199254740992\n");
  EXPECT_EQ(fielded.scalarName, "level set");
  // Like the 64-bit scalars above, the long field array becomes doubles holding -2^53 exactly.
  EXPECT_EQ(fielded.type(), SampleType::kDouble);
  EXPECT_EQ(fielded.samples.as<double>()[0], -9007199254740992.0);

  const data::ScalarGrid vectors =
      ParseGrid(std::string(kGridHead) + "POINT_DATA 4\nVECTORS wind float\n0 0 1 0 1 0 1 0 0 1 1 1\n");
  EXPECT_TRUE(vectors.samples.empty());
  EXPECT_EQ(vectors.scalarName, "");
  ASSERT_EQ(vectors.arrays.points.size(), 1u);
  EXPECT_TRUE(data::IsWellFormed(vectors));

  // The same name twice is told apart.
  const data::ScalarGrid twice =
      ParseGrid(std::string(kGridHead) +
                "POINT_DATA 4\nSCALARS v float\nLOOKUP_TABLE default\n0 1 2 3\n"
                "VECTORS v float\n0 0 1 0 1 0 1 0 0 1 1 1\nNORMALS v float\n0 0 1 0 0 1 0 0 1 0 0 1\n");
  EXPECT_EQ(twice.scalarName, "v");
  ASSERT_EQ(twice.arrays.points.size(), 2u);
  EXPECT_EQ(twice.arrays.points[0]->name, "v");
  EXPECT_EQ(twice.arrays.points[1]->name, "v 2");
}

TEST(LegacyVtkArrays, BinaryBitsAndLookupTablesAreReadAsVtkWritesThem) {
  std::string bytes =
      "# vtk DataFile Version 3.0\nbits\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 5 2 1\n"
      "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 10\nSCALARS mask bit\nLOOKUP_TABLE colours\n";
  // Ten points need ten bits, so two bytes; the last six bits are padding.
  bytes += std::string("\xA5\xC0", 2);  // 1010 0101 11: the first in the highest bit
  // A binary lookup table of 2 entries takes 2 × 4 bytes; it is read past and not kept as a point
  // array.
  bytes += "\nLOOKUP_TABLE colours 2\n" + std::string(8, '\x7f');
  bytes += "\nCOLOR_SCALARS shade 2\n";
  // Ten points with two components each take 20 bytes, 0 to 19, so value(9, 1) is the last, 19.
  for (int i = 0; i < 20; ++i) bytes += static_cast<char>(i);
  bytes += "\n";
  const data::ScalarGrid grid = ParseGrid(bytes);
  EXPECT_EQ(grid.type(), SampleType::kUint8);
  EXPECT_EQ(io_test::SampleValues(grid.samples), (std::vector<float>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
  const data::DataArray* shade = grid.arrays.findPoint("shade");
  ASSERT_TRUE(shade);
  EXPECT_EQ(shade->components, 2);
  EXPECT_EQ(shade->values.type(), SampleType::kUint8);
  EXPECT_EQ(shade->value(9, 1), 19);
}

TEST(LegacyVtkArrays, PointCloudsTakeTheActiveScalarAsTheirScalarsAndKeepTheRest) {
  // The one-component point scalars t become the cloud's scalars. The cell ids are dropped, and
  // the normals, tensors and texture coordinates stay point arrays.
  auto result = io::ParseVtk(
      "# vtk DataFile Version 2.0\ncloud\nASCII\nDATASET POLYDATA\nPOINTS 2 double\n0 0 0 1 1 1\n"
      "VERTICES 2 4\n1 0\n1 1\nCELL_DATA 2\nSCALARS id int\nLOOKUP_TABLE default\n4 5\n"
      "POINT_DATA 2\nNORMALS n float\n0 0 1 0 1 0\nSCALARS t float\nLOOKUP_TABLE default\n5 6\n"
      "TENSORS s double\n1 2 3 4 5 6 7 8 9 9 8 7 6 5 4 3 2 1\n"
      "TEXTURE_COORDINATES uv 2 float\n0 0.5 1 1.5\n");
  ASSERT_EQ(result.error, "");
  const auto& cloud = std::get<data::PointCloud>(result.value);
  EXPECT_EQ(cloud.scalars, (std::vector<float>{5, 6}));
  EXPECT_EQ(cloud.scalarName, "t");
  ASSERT_EQ(cloud.arrays.points.size(), 3u);
  EXPECT_EQ(cloud.arrays.findPoint("s")->components, 9);
  // Tensors have 9 components, so tuple 1 starts at flat index 9, whose value is 9.
  EXPECT_EQ(cloud.arrays.findPoint("s")->value(1, 0), 9);
  EXPECT_EQ(cloud.arrays.findPoint("uv")->components, 2);
  EXPECT_EQ(cloud.arrays.findPoint("n")->value(1, 1), 1);
  EXPECT_TRUE(cloud.arrays.cells.empty());
}

// Strips and polygons after vertices and lines: CELL_DATA numbers the cells
// vertices first, then lines, polygons and strips.
TEST(LegacyVtkArrays, MeshCellArraysFollowEachTriangleBackToItsCell) {
  auto result = io::ParseVtk(
      "# vtk DataFile Version 3.0\nmix\nASCII\nDATASET POLYDATA\nPOINTS 5 float\n"
      "0 0 0 1 0 0 1 1 0 0 1 0 2 2 0\nVERTICES 1 2\n1 4\nLINES 1 3\n2 0 4\n"
      "POLYGONS 1 5\n4 0 1 2 3\nTRIANGLE_STRIPS 1 5\n4 1 4 2 3\n"
      "CELL_DATA 4\nSCALARS part int\nLOOKUP_TABLE default\n10 20 30 40\n");
  ASSERT_EQ(result.error, "");
  const auto& mesh = std::get<data::TriangleMesh>(result.value);
  ASSERT_EQ(mesh.triangles.size(), 4u);
  const data::DataArray* part = mesh.arrays.findCell("part");
  ASSERT_TRUE(part);
  std::vector<float> perTriangle;
  for (size_t t = 0; t < part->tuples(); ++t) perTriangle.push_back(part->value(t));
  EXPECT_EQ(perTriangle, (std::vector<float>{30, 30, 40, 40}));
  // The file has no point scalars, so the mesh has no active name, even though it has a cell
  // array.
  EXPECT_EQ(mesh.scalarName, "");
}

// A binary grid beyond the reader's window, its samples and the arrays after
// them read from the file in place.
TEST(LegacyVtkArrays, BigBinaryFilesAreReadPastTheirWindowToTheLastArray) {
  // 360,000 points: 1.44 MB of float scalars, 2.16 MB of short vectors and 360,000 label bytes,
  // all big-endian where wider than a byte.
  const int nx = 300, ny = 300, nz = 4;
  const size_t count = static_cast<size_t>(nx) * ny * nz;
  std::string bytes = "# vtk DataFile Version 3.0\nbig\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS " +
                      std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(nz) +
                      "\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA " + std::to_string(count) +
                      "\nSCALARS density float\nLOOKUP_TABLE default\n";
  for (size_t i = 0; i < count; ++i) AppendBigEndian<float>(bytes, static_cast<float>(i % 1000));
  bytes += "\nVECTORS wind short\n";
  for (size_t i = 0; i < 3 * count; ++i) AppendBigEndian<int16_t>(bytes, static_cast<int16_t>(i % 30000));
  bytes += "\nFIELD FieldData 1\nlabel 1 " + std::to_string(count) + " unsigned_char\n";
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(i % 251);
  bytes += "\n";
  // The process id in the name keeps runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("tesk_big_legacy_" + std::to_string(::getpid()) + ".vtk");
  io_test::WriteFile(path, bytes);
  const io::DataParse parse = io::LoadDataFile(path.string());
  std::filesystem::remove(path);
  ASSERT_EQ(parse.error, "");
  const data::ScalarGrid& grid = **std::get_if<data::SharedScalarGrid>(&parse.data);
  // The last value of each array is checked, so every section up to the file's end must have been
  // read.
  EXPECT_EQ(grid.samples.as<float>()[count - 1], static_cast<float>((count - 1) % 1000));
  const data::DataArray* wind = grid.arrays.findPoint("wind");
  const data::DataArray* label = grid.arrays.findPoint("label");
  ASSERT_TRUE(wind && label);
  EXPECT_EQ(wind->values.as<int16_t>()[3 * count - 1], static_cast<int16_t>((3 * count - 1) % 30000));
  EXPECT_EQ(label->values.as<uint8_t>()[count - 1], (count - 1) % 251);
}

// Text longer than the reader's window: words cut by its end are read whole.
TEST(LegacyVtkArrays, BigTextFilesAreReadAcrossTheirWindow) {
  // 250,000 values with a line break after every ninth, so numbers and breaks fall at every point
  // of the reader's window.
  const size_t count = 250 * 250 * 4;
  std::string bytes =
      "# vtk DataFile Version 3.0\nbig\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 250 250 4\n"
      "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA " +
      std::to_string(count) + "\nSCALARS density int\nLOOKUP_TABLE default\n";
  for (size_t i = 0; i < count; ++i) bytes += std::to_string(i * 7) + (i % 9 == 8 ? "\n" : " ");
  bytes += "\nFIELD FieldData 1\nlast%20words 1 " + std::to_string(count) + " double\n";
  for (size_t i = 0; i < count; ++i) bytes += std::to_string(i) + ".5 ";
  const auto path = std::filesystem::temp_directory_path() / ("tesk_big_text_" + std::to_string(::getpid()) + ".vtk");
  io_test::WriteFile(path, bytes);
  const io::DataParse parse = io::LoadDataFile(path.string());
  std::filesystem::remove(path);
  ASSERT_EQ(parse.error, "");
  // The same bytes are parsed from memory as well, so the windowed file reader and the in-memory
  // parser must both read every value.
  const auto fromMemory = io::ParseVtk(bytes);
  ASSERT_EQ(fromMemory.error, "");
  for (const data::ScalarGrid* grid :
       {std::get_if<data::SharedScalarGrid>(&parse.data)->get(), std::get_if<data::ScalarGrid>(&fromMemory.value)}) {
    const std::span<const int32_t> samples = grid->samples.as<int32_t>();
    bool allRead = true;
    // Value i must be i * 7, so a word split at the window's edge and read as two numbers would
    // put every later value out of place.
    for (size_t i = 0; i < count; ++i) allRead = allRead && samples[i] == static_cast<int32_t>(i * 7);
    EXPECT_TRUE(allRead);
    const data::DataArray* last = grid->arrays.findPoint("last words");
    ASSERT_TRUE(last);
    bool allLast = true;
    for (size_t i = 0; i < count; ++i)
      allLast = allLast && last->values.as<double>()[i] == static_cast<double>(i) + 0.5;
    EXPECT_TRUE(allLast);
  }
}

TEST(LegacyVtkArrays, UnstructuredCellsKeepBothCellLayouts) {
  // The older layout gives each cell's point count before its points (CELLS 2 10: two cells, ten
  // ints). The 5.1 layout gives 3 offsets and 8 connectivity entries. Both must give the same
  // offsets and connectivity.
  const char* kCells[] = {
      "CELLS 2 10\n4 0 1 2 3\n4 0 1 2 4\n",
      "CELLS 3 8\nOFFSETS vtktypeint64\n0 4 8\nCONNECTIVITY vtktypeint64\n0 1 2 3 0 1 2 4\n",
  };
  for (const char* cells : kCells) {
    SCOPED_TRACE(cells);
    const auto result = io::ParseVtkUnstructuredCells(
        std::string("# vtk DataFile Version 5.1\ntets\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 5 float\n"
                    "0 0 0 1 0 0 0 1 0 0 0 1 0 0 -1\n") +
        cells + "CELL_TYPES 2\n10\n10\nCELL_DATA 2\nSCALARS id int\nLOOKUP_TABLE default\n7 8\n");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.value.types, (std::vector<data::CellType>{data::CellType::kTetra, data::CellType::kTetra}));
    EXPECT_EQ(result.value.offsets, (std::vector<uint64_t>{0, 4, 8}));
    EXPECT_EQ(result.value.connectivity, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2, 4}));
    ASSERT_TRUE(result.value.arrays.findCell("id"));
  }
}

TEST(LegacyVtkArrays, BrokenFilesSayWhatIsWrong) {
  std::string truncatedBinary =
      "# vtk DataFile Version 3.0\nx\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 1\n"
      "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nVECTORS wind float\n";
  // Four points of three-component vectors need 12 floats; only 11 are written.
  for (int i = 0; i < 11; ++i) AppendBigEndian<float>(truncatedBinary, 1.0f);
  const std::string head = "# vtk DataFile Version 3.0\nx\nASCII\n";
  const std::string cloud = head + "DATASET POLYDATA\nPOINTS 2 float\n0 0 0 1 1 1\n";
  const std::string tets =
      head + "DATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 3\n";
  struct {
    std::string bytes;
    const char* error;
  } kCases[] = {
      {std::string(kGridHead) + "POINT_DATA 5\nSCALARS s float\nLOOKUP_TABLE default\n0 1 2 3 4\n",
       "vtk: POINT_DATA declares 5 values but the grid has 4 points"},
      {std::string(kGridHead) + "CELL_DATA 2\nSCALARS c float\nLOOKUP_TABLE default\n0 1\nPOINT_DATA 4\n"
                                "SCALARS s float\nLOOKUP_TABLE default\n0 1 2 3\n",
       "vtk: CELL_DATA declares 2 values but the grid has 1 cells"},
      {truncatedBinary, "vtk: truncated 'wind' value data: 12 values declared"},
      {cloud + "POINT_DATA 2\nVECTORS v float\n0 0 1 0 1\n", "vtk: truncated or malformed 'v' value 5"},
      {cloud + "POINT_DATA 2000000000\nSCALARS s float\nLOOKUP_TABLE default\n0 1\n",
       "vtk: truncated scalar data: 2000000000 values declared"},
      {cloud + "POINT_DATA 2\nFIELD f 1\nhuge 2000000000 2000000000 double\n0\n", "vtk: truncated FIELD data"},
      {cloud + "POINT_DATA 2\nFIELD f 1\nhuge 2000 2 double\n0\n",
       "vtk: truncated 'huge' value data: 4000 values declared"},
      {cloud + "POINT_DATA 2\nSCALARS s float 2\nLOOKUP_TABLE default\n0 1 2 3\nVECTORS v cplx\n0 0 0 0 0 0\n",
       "vtk: unknown type 'cplx' of 'v' values"},
      {cloud + "POINT_DATA 2\nCOLOR_SCALARS c\n0 1\n", "vtk: bad COLOR_SCALARS line"},
      {head + "DATASET RECTILINEAR_GRID\nDIMENSIONS 2 2 1\nX_COORDINATES 2 float\n0 1\nY_COORDINATES 3 float\n0 1 2\n"
              "Z_COORDINATES 1 float\n0\nPOINT_DATA 4\nSCALARS s float\nLOOKUP_TABLE default\n0 1 2 3\n",
       "vtk: the Y_COORDINATES hold 3 values but the DIMENSIONS say 2"},
      {head + "DATASET RECTILINEAR_GRID\nDIMENSIONS 2 1 1\nX_COORDINATES 2 float\n1 0\n",
       "vtk: the X_COORDINATES do not ascend"},
      {head + "DATASET STRUCTURED_GRID\nDIMENSIONS 2 2 1\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\nPOINT_DATA 4\n"
              "SCALARS s float\nLOOKUP_TABLE default\n0 1 2 3\n",
       "vtk: the STRUCTURED_GRID has 3 points but its DIMENSIONS make 4"},
      {head + "DATASET STRUCTURED_GRID\nDIMENSIONS 1 1 1\nPOINTS 1 float\n0 0 0\nCELL_DATA 1\n"
              "SCALARS s float\nLOOKUP_TABLE default\n1\n",
       "vtk: the STRUCTURED_GRID dataset has no POINT_DATA arrays"},
      {tets + "CELL_TYPES 2\n10\n10\n", "vtk: CELL_TYPES lists 2 types for 1 cells"},
      {tets + "CELL_TYPES 1\n42\n", "vtk: cell 0 has the type 42, which is not read (1 to 14: vertices to pyramids)"},
      {tets + "CELL_TYPES 1\n10\nCELL_DATA 3\nSCALARS s float\nLOOKUP_TABLE default\n0 1 2\n",
       "vtk: CELL_DATA declares 3 values but the UNSTRUCTURED_GRID has 1 cells"},
      {head + "DATASET UNSTRUCTURED_GRID\nPOINTS 2 float\n0 0 0 1 0 0\nCELLS 1 3\n2 0 1\nCELL_TYPES 1\n3\n",
       "vtk: the UNSTRUCTURED_GRID has no cells with a surface (only lines or vertices)"},
      {tets.substr(0, tets.find("CELLS")) + "CELLS 1 4\n3 0 1 2\nCELL_TYPES 1\n10\n",
       "vtk: cell 0 of type 10 has 3 points instead of 4"},
      {head + "DATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 7\n",
       "vtk: CELLS cell 0 refers to a point that does not exist"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes.substr(0, 200));
    // The first 200 bytes in the trace identify the failing case without printing whole files.
    EXPECT_EQ(io::ParseVtk(c.bytes).error, c.error);
  }
}

}  // namespace
