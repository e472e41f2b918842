// The named point arrays of PLY vertex properties and of CSV and XYZ
// columns. The committed fixtures points_extra_properties_binary.ply and
// mesh_extra_properties_ascii.ply (written with numpy in the header form
// scanners' tools write) and paraview_points_export.csv and
// named_columns_export.csv (ParaView's spreadsheet-export form, written with
// Python's csv module) come with their values in vtk_legacy_expectations.h;
// fixtures/make_vtk_legacy_fixtures.py wrote them all.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tesk/io/data_formats.h"
#include "tesk/io/point_cloud_formats.h"
#include "tests/tesk/io/fixtures/vtk_legacy_expectations.h"

namespace {

using namespace Qorn;
using data::SampleType;
namespace fixtures = legacy_vtk_fixtures;

// Builds the path of a committed fixture under the source tree.
std::string FixturePath(const char* file) { return std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/" + file; }

// WithSamples calls the lambda with a span of the array's own element type, and sample i is
// widened to double so typed arrays compare against the double expectations.
double ValueAt(const data::SampleArray& values, size_t i) {
  return data::WithSamples(values,
                           [i]<class T>(std::span<const T> samples) { return static_cast<double>(samples[i]); });
}

// Gives the mesh's arrays when the parse holds a mesh, and otherwise the point cloud's. If it
// holds neither, std::get throws.
const data::DataArrays& ArraysOf(const io::DataParse& parse) {
  if (const auto* mesh = std::get_if<data::SharedTriangleMesh>(&parse.data)) return (*mesh)->arrays;
  return std::get<data::SharedPointCloud>(parse.data)->arrays;
}

TEST(PointArrays, PlyPropertiesBeyondPlaceAndColourBecomeArraysOfTheirType) {
  for (const auto& expected : fixtures::kPlyExtras) {
    SCOPED_TRACE(std::string(expected.file) + " property " + expected.name);
    const io::DataParse parse = io::LoadDataFile(FixturePath(expected.file));
    ASSERT_EQ(parse.error, "");
    const data::DataArray* array = ArraysOf(parse).findPoint(expected.name);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->components, 1);
    // The array keeps the PLY property's own type, compared here by its type name.
    EXPECT_STREQ(data::SampleTypeName(array->values.type()), expected.type);
    ASSERT_EQ(array->values.size(), static_cast<size_t>(expected.count));
    // The values are compared after widening to double, one vertex at a time.
    for (int i = 0; i < expected.count; ++i) EXPECT_EQ(ValueAt(array->values, i), expected.values[i]) << "vertex " << i;
  }
}

TEST(PointArrays, PlyCloudsKeepTheirPlacesColoursAndNoScalarsAndMeshesColourByTheFirstProperty) {
  const io::DataParse points = io::LoadDataFile(FixturePath("points_extra_properties_binary.ply"));
  ASSERT_EQ(points.error, "");
  const data::PointCloud& cloud = *std::get<data::SharedPointCloud>(points.data);
  EXPECT_TRUE(cloud.hasNormals());
  EXPECT_TRUE(cloud.hasColors());
  // A PLY point cloud gets no active scalar; its extra properties go only to its arrays, 4 of them
  // in this fixture.
  EXPECT_TRUE(cloud.scalars.empty());
  EXPECT_EQ(cloud.scalarName, "");
  EXPECT_EQ(cloud.arrays.points.size(), 4u);

  const io::DataParse surface = io::LoadDataFile(FixturePath("mesh_extra_properties_ascii.ply"));
  ASSERT_EQ(surface.error, "");
  const data::TriangleMesh& mesh = *std::get<data::SharedTriangleMesh>(surface.data);
  EXPECT_EQ(mesh.triangles.size(), 2u);
  // The mesh colours by "quality", its first extra property, and data::IsWellFormed must accept
  // the result.
  EXPECT_EQ(mesh.scalarName, "quality");
  EXPECT_TRUE(data::IsWellFormed(mesh));
}

TEST(PointArrays, PlyValuesTheirTypeCannotHoldAreRefused) {
  const char* kFile =
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
      "property uchar grade\nend_header\n0 0 0 300\n";
  const io::DataParse parse = io::FindDataFormat("ply")->parse(kFile, "grade.ply");
  // 300 cannot be held by a uchar (0 to 255), so the value is refused and the vertex, property and
  // value are named.
  EXPECT_EQ(parse.error, "ply: vertex 0 property grade value 300 lies outside the range of its type");
}

TEST(PointArrays, CsvColumnsBeyondTheScalarBecomeArraysAndNumberedOnesJoin) {
  for (const auto& expected : fixtures::kCsvArrays) {
    SCOPED_TRACE(std::string(expected.file) + " array " + expected.name);
    const io::DataParse parse = io::LoadDataFile(FixturePath(expected.file));
    ASSERT_EQ(parse.error, "");
    const data::PointCloud& cloud = *std::get<data::SharedPointCloud>(parse.data);
    // The column chosen as the scalar goes to scalars instead of arrays, so it is checked there
    // and skipped below.
    if (cloud.scalarName == expected.name) {
      ASSERT_EQ(expected.components, 1);
      for (size_t i = 0; i < cloud.scalars.size(); ++i) EXPECT_FLOAT_EQ(cloud.scalars[i], expected.values[i]);
      continue;
    }
    const data::DataArray* array = cloud.arrays.findPoint(expected.name);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->components, expected.components);
    // CSV arrays are always stored as doubles, with a count of points times components.
    EXPECT_EQ(array->values.type(), SampleType::kDouble);
    ASSERT_EQ(array->values.size(), cloud.points.size() * expected.components);
    for (size_t i = 0; i < array->values.size(); ++i) EXPECT_EQ(array->values.as<double>()[i], expected.values[i]);
  }
}

// Expected outcomes per case. ParaView's "velocity:0..2" join into one 3-component "velocity".
// Place columns and nx/ny/nz do not appear among the arrays. "stress:0,stress:2,stress:2" keeps
// the first as the scalar, and the repeated name is kept apart as "stress:2 2". XYZ columns
// "velocity_x" and "velocity_y" stay separate. A header-less XYZ line takes its fourth number as
// an unnamed scalar and makes no array of the fifth.
TEST(PointArrays, TheScalarColumnStaysTheOneItWasAndNamesItself) {
  struct {
    bool csv;
    const char* text;
    const char* scalarName;
    float firstScalar;
    std::vector<std::string> arrays;
  } kCases[] = {
      {true,
       "\"pressure\",\"velocity:0\",\"velocity:1\",\"velocity:2\",\"Points:0\",\"Points:1\",\"Points:2\"\n"
       "7,1,2,3,0,0,0\n",
       "pressure",
       7,
       {"velocity"}},
      {true, "x,y,z,temperature,u,v,w\n0,0,0,-4,1,2,3\n", "temperature", -4, {"u", "v", "w"}},
      {true, "label,x,y,z,intensity,nx,ny,nz,n:1\n3,0,0,0,0.5,0,0,1,8\n", "intensity", 0.5f, {"label", "n:1"}},
      {true, "x,y,z,stress:0,stress:2,stress:2\n0,0,0,1,2,3\n", "stress:0", 1, {"stress:2", "stress:2 2"}},
      {false, "x y z s velocity_x velocity_y\n0 0 0 9 1 2\n", "s", 9, {"velocity_x", "velocity_y"}},
      {false, "1 2 3 4 5\n", "", 4, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto result = c.csv ? io::ParseCsvPoints(c.text) : io::ParseXyzPoints(c.text);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.value.scalarName, c.scalarName);
    ASSERT_TRUE(result.value.hasScalars());
    EXPECT_EQ(result.value.scalars[0], c.firstScalar);
    std::vector<std::string> names;
    for (const auto& array : result.value.arrays.points) names.push_back(array->name);
    EXPECT_EQ(names, c.arrays);
  }
  EXPECT_EQ(io::ParseCsvPoints("x,y,z,s,grade\n0,0,0,1,A\n").error,
            "csv line 2: the 'grade' value 'A' is not a number");
}

}  // namespace
