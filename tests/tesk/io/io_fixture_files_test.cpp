// Files the field's own tools wrote (nibabel, VTK, meshio, teem), read by our
// readers: each must become what the writing tool itself reports of it
// (fixtures/make_fixtures.py wrote both the files and those reports).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "tesk/data/bounding_box.h"
#include "tesk/data/sample_array.h"
#include "tesk/io/data_formats.h"
#include "tests/tesk/io/fixtures/fixture_expectations.h"

namespace {

using namespace Qorn;
using data::SampleType;

// TESK_SOURCE_DIR must be defined by the build for this to compile. A missing fixture file shows
// up as a load error in the tests, not here.
std::string FixturePath(const char* file) { return std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/" + file; }


// Near enough for values the tools print with nine digits.
void ExpectClose(double actual, double expected, const char* what) {
  // The tolerance is relative: 1e-5 × (1 + |expected|). An expected 0 allows 1e-5 and an expected
  // 1000 allows about 0.01, and the "1 +" keeps the bound above zero near zero values.
  EXPECT_NEAR(actual, expected, 1e-5 * (1 + std::abs(expected))) << what;
}

// Each grid fixture is loaded through LoadDataFile, and its counts, sample type name, spacing,
// origin and the values at listed world points must match the writer's report.
TEST(ReaderFixtureFiles, VolumesLandWhereTheirWritersPutThem) {
  for (const auto& fixture : reader_fixtures::kGridFiles) {
    SCOPED_TRACE(std::string(fixture.file) + " written by " + fixture.tool);
    const io::DataParse parse = io::LoadDataFile(FixturePath(fixture.file));
    // An empty error string is the only success signal. An ASSERT failure returns from the whole
    // test, so the fixtures after a failing one go unchecked.
    ASSERT_EQ(parse.error, "");
    const auto* shared = std::get_if<data::SharedScalarGrid>(&parse.data);
    // get_if gives null when the parse produced some other kind of data, and the shared pointer
    // itself may still be empty, so both are checked.
    ASSERT_TRUE(shared && *shared);
    const data::ScalarGrid& grid = **shared;
    ASSERT_EQ(grid.nx, fixture.counts[0]);
    ASSERT_EQ(grid.ny, fixture.counts[1]);
    ASSERT_EQ(grid.nz, fixture.counts[2]);
    EXPECT_STREQ(data::SampleTypeName(grid.type()), fixture.type);
    const float spacing[3] = {grid.spacing.x, grid.spacing.y, grid.spacing.z};
    const float origin[3] = {grid.origin.x, grid.origin.y, grid.origin.z};
    for (int w = 0; w < 3; ++w) {
      ExpectClose(spacing[w], fixture.spacing[w], "spacing");
      ExpectClose(origin[w], fixture.origin[w], "origin");
    }
    for (const auto& point : fixture.points) {
      int index[3];
      // World to index is round((world − origin) / spacing). With origin 0 and spacing 0.5, world
      // 1.5 gives index 3. Rounding to the nearest index absorbs the error in the nine printed
      // digits.
      for (int w = 0; w < 3; ++w) index[w] = static_cast<int>(std::lround((point.world[w] - origin[w]) / spacing[w]));
      SCOPED_TRACE("at world (" + std::to_string(point.world[0]) + ", " + std::to_string(point.world[1]) + ", " +
                   std::to_string(point.world[2]) + ")");
      // A wrong origin or spacing could push the index outside the grid, so the range is asserted
      // before value() reads.
      ASSERT_TRUE(index[0] >= 0 && index[0] < grid.nx && index[1] >= 0 && index[1] < grid.ny && index[2] >= 0 &&
                  index[2] < grid.nz);
      ExpectClose(grid.value(index[0], index[1], index[2]), point.value, "sample");
    }
  }
}

TEST(ReaderFixtureFiles, SurfacesHoldWhatTheirWritersReport) {
  for (const auto& fixture : reader_fixtures::kSurfaceFiles) {
    SCOPED_TRACE(std::string(fixture.file) + " written by " + fixture.tool);
    const io::DataParse parse = io::LoadDataFile(FixturePath(fixture.file));
    ASSERT_EQ(parse.error, "");
    const auto* shared = std::get_if<data::SharedTriangleMesh>(&parse.data);
    ASSERT_TRUE(shared && *shared);
    const data::TriangleMesh& mesh = **shared;
    // The cast to size_t lets the fixture's count be compared with a vector size without a
    // signed/unsigned mismatch.
    EXPECT_EQ(mesh.vertices.size(), static_cast<size_t>(fixture.vertices));
    EXPECT_EQ(mesh.triangles.size(), static_cast<size_t>(fixture.triangles));
    // The corners come from BoundsOf over the mesh, so they are only as good as the vertices read.
    const data::BoundingBox bounds = data::BoundsOf(mesh);
    const float low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int w = 0; w < 3; ++w) {
      ExpectClose(low[w], fixture.min[w], "lowest corner");
      ExpectClose(high[w], fixture.max[w], "highest corner");
    }
  }
}

TEST(ReaderFixtureFiles, PointsKeepTheirScalarsPastCellData) {
  for (const auto& fixture : reader_fixtures::kPointFiles) {
    SCOPED_TRACE(std::string(fixture.file) + " written by " + fixture.tool);
    const io::DataParse parse = io::LoadDataFile(FixturePath(fixture.file));
    ASSERT_EQ(parse.error, "");
    const auto* shared = std::get_if<data::SharedPointCloud>(&parse.data);
    ASSERT_TRUE(shared && *shared);
    const data::PointCloud& cloud = **shared;
    ASSERT_EQ(cloud.points.size(), static_cast<size_t>(fixture.points));
    // There must be exactly one scalar per point. Asserting it first keeps scalars[n] in range in
    // the loop below.
    ASSERT_EQ(cloud.scalars.size(), cloud.points.size());
    for (int n = 0; n < fixture.points; ++n) ExpectClose(cloud.scalars[n], fixture.scalars[n], "scalar");
    const data::BoundingBox bounds = data::BoundsOf(cloud);
    const float low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int w = 0; w < 3; ++w) {
      ExpectClose(low[w], fixture.min[w], "lowest corner");
      ExpectClose(high[w], fixture.max[w], "highest corner");
    }
  }
}

}  // namespace
