// The VTK XML readers. The files in fixtures/vtk_xml/ are committed; VTK's
// own XML writers (vtkXMLImageDataWriter, vtkXMLRectilinearGridWriter,
// vtkXMLStructuredGridWriter, vtkXMLPolyDataWriter,
// vtkXMLUnstructuredGridWriter) wrote them, and what VTK reads back of each
// is in fixtures/vtk_xml_expectations.h; fixtures/make_vtk_xml_fixtures.py
// wrote both. Faulty files are made here from them or written inline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "tesk/data/bounding_box.h"
#include "tesk/data/unstructured_cells.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/loader.h"
#include "tesk/io/pvd_collection.h"
#include "tesk/io/vtk_xml_format.h"
#include "tests/tesk/io/fixtures/vtk_xml_expectations.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using data::Vec3;

std::string FixturePath(const std::string& file) {
  return std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/vtk_xml/" + file;
}

std::string FixtureText(const std::string& file) {
  // Returns the bytes as ReadWholeFile left them; a read failure is recorded as a non-fatal
  // failure carrying the reader's message, so the calling test goes on and fails later on the
  // parse.
  std::string bytes, error;
  EXPECT_TRUE(io::ReadWholeFile(FixturePath(file), bytes, error)) << error;
  return bytes;
}

// Starts at +infinity and -infinity so the first value sets both ends; an empty array leaves min
// above max.
struct Range {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};
// Visits the samples one index at a time: WithSamples hands the lambda a span of the array's own
// element type, and the lambda reads only element i and widens it to double. For int16 values {3,
// -2, 7} this gives min -2 and max 7 in every type, with no conversion of the whole array.
Range RangeOfValues(const data::SampleArray& values) {
  Range range;
  for (std::size_t i = 0; i < values.size(); ++i) {
    double value = 0;
    data::WithSamples(values, [&]<class T>(std::span<const T> all) { value = static_cast<double>(all[i]); });
    range.min = std::min(range.min, value);
    range.max = std::max(range.max, value);
  }
  return range;
}

// An array the reader kept, wherever the kind of data keeps it.
struct Found {
  int components = 0;
  std::size_t tuples = 0;
  Range range;
};
// `where` is 'p' for point data and anything else for cell data. Grids and point clouds hold their
// active scalar outside `arrays`, so that case is answered first. A grid's samples count as one
// component. A cloud's scalars are floats and are matched by name whichever `where` is asked.
// Anything else is looked up in the variant's DataArrays. The final branch assumes the variant
// holds a PointCloud, since std::get throws on any other alternative.
std::optional<Found> FindArray(const io::VtkXmlData& data, char where, const std::string& name) {
  const data::DataArrays* arrays = nullptr;
  if (auto* grid = std::get_if<data::ScalarGrid>(&data)) {
    if (where == 'p' && grid->scalarName == name) return Found{1, grid->samples.size(), RangeOfValues(grid->samples)};
    arrays = &grid->arrays;
  } else if (auto* mesh = std::get_if<data::TriangleMesh>(&data)) {
    arrays = &mesh->arrays;
  } else if (auto* lines = std::get_if<data::LineSet>(&data)) {
    arrays = &lines->arrays;
  } else {
    const auto& cloud = std::get<data::PointCloud>(data);
    if (cloud.scalarName == name) {
      Found found{1, cloud.scalars.size(), {}};
      // Folds each float into the range, so an empty scalar list keeps the infinite start values.
      for (float v : cloud.scalars) found.range = {std::min<double>(found.range.min, v), std::max<double>(found.range.max, v)};
      return found;
    }
    arrays = &cloud.arrays;
  }
  const data::DataArray* array = where == 'p' ? arrays->findPoint(name) : arrays->findCell(name);
  if (!array) return std::nullopt;
  return Found{array->components, array->tuples(), RangeOfValues(array->values)};
}

// Grids are walked through positionOf for every (i, j, k), so rectilinear and curvilinear grids
// give their real extent and not one derived from origin and spacing. Line sets add both ends of
// each segment.
data::BoundingBox BoxOf(const io::VtkXmlData& data) {
  data::BoundingBox box;
  auto add = [&](Vec3 p) { box.add(p); };
  if (auto* grid = std::get_if<data::ScalarGrid>(&data)) {
    for (int k = 0; k < grid->nz; ++k)
      for (int j = 0; j < grid->ny; ++j)
        for (int i = 0; i < grid->nx; ++i) add(grid->positionOf(i, j, k));
  } else if (auto* mesh = std::get_if<data::TriangleMesh>(&data)) {
    for (Vec3 p : mesh->vertices) add(p);
  } else if (auto* lines = std::get_if<data::LineSet>(&data)) {
    for (const auto& segment : lines->segments) add(segment.from), add(segment.to);
  } else {
    for (Vec3 p : std::get<data::PointCloud>(data).points) add(p);
  }
  return box;
}

// A line set has no active scalar of its own, so it and any other kind give the empty name.
std::string ActiveOf(const io::VtkXmlData& data) {
  if (auto* grid = std::get_if<data::ScalarGrid>(&data)) return grid->scalarName;
  if (auto* mesh = std::get_if<data::TriangleMesh>(&data)) return mesh->scalarName;
  if (auto* cloud = std::get_if<data::PointCloud>(&data)) return cloud->scalarName;
  return "";
}

// Our choice when the file marks no active scalar: the first one-component point array.
std::string ExpectedActive(const vtk_xml_fixtures::XmlFile& file) {
  // A name the file gives wins. Line sets keep whatever the file says, even an empty name, because
  // the fallback below does not apply to them.
  if (std::string(file.active) != "" || std::string(file.kind) == "lines") return file.active;
  // Walks the arrays in the order the fixture lists them, so with one-component point arrays "a"
  // then "b", "a" is expected; with none the result is empty.
  for (int a = 0; a < file.arrayCount; ++a)
    if (file.arrays[a].where == 'p' && file.arrays[a].components == 1) return file.arrays[a].name;
  return "";
}

// Checks one loaded data set against the facts VTK reported for its file. It checks the variant
// alternative named by the kind and the counts that kind keeps. It compares the bounding box
// within 1e-5, the active scalar name, and each array's components, tuples and value range.
// ASSERT_* here ends only this helper, so callers still run their later checks.
void ExpectFactsHold(const io::VtkXmlData& data, const vtk_xml_fixtures::XmlFile& file) {
  const std::string kind = file.kind;
  if (kind.starts_with("grid/")) {
    const auto* grid = std::get_if<data::ScalarGrid>(&data);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->nx, file.counts[0]);
    EXPECT_EQ(grid->ny, file.counts[1]);
    EXPECT_EQ(grid->nz, file.counts[2]);
    EXPECT_EQ(grid->isRectilinear(), kind == "grid/rectilinear");
    EXPECT_EQ(grid->isCurvilinear(), kind == "grid/curvilinear");
    // Only a uniform grid has a single origin and spacing to compare; uneven rectilinear and
    // curvilinear grids are covered by the bounds check below.
    if (grid->isUniform()) {
      const float origin[3] = {grid->origin.x, grid->origin.y, grid->origin.z};
      const float spacing[3] = {grid->spacing.x, grid->spacing.y, grid->spacing.z};
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(origin[a], file.origin[a], 1e-5) << "origin " << a;
        EXPECT_NEAR(spacing[a], file.spacing[a], 1e-5) << "spacing " << a;
      }
    }
  } else if (kind == "mesh") {
    const auto* mesh = std::get_if<data::TriangleMesh>(&data);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), static_cast<std::size_t>(file.counts[0]));
    EXPECT_EQ(mesh->triangles.size(), static_cast<std::size_t>(file.counts[1]));
  } else if (kind == "lines") {
    const auto* lines = std::get_if<data::LineSet>(&data);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->segments.size(), static_cast<std::size_t>(file.counts[0]));
  } else {
    const auto* cloud = std::get_if<data::PointCloud>(&data);
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->points.size(), static_cast<std::size_t>(file.counts[0]));
  }
  const data::BoundingBox box = BoxOf(data);
  const float low[3] = {box.min.x, box.min.y, box.min.z}, high[3] = {box.max.x, box.max.y, box.max.z};
  for (int a = 0; a < 3; ++a) {
    // Bounds are stored per axis as min then max: x uses entries 0 and 1, y uses 2 and 3, z uses 4
    // and 5.
    EXPECT_NEAR(low[a], file.bounds[2 * a], 1e-5) << "bounds " << a;
    EXPECT_NEAR(high[a], file.bounds[2 * a + 1], 1e-5) << "bounds " << a;
  }
  EXPECT_EQ(ActiveOf(data), ExpectedActive(file));
  for (int a = 0; a < file.arrayCount; ++a) {
    const auto& fact = file.arrays[a];
    SCOPED_TRACE(std::string(1, fact.where) + " " + fact.name);
    const std::optional<Found> found = FindArray(data, fact.where, fact.name);
    ASSERT_TRUE(found);
    // A point cloud keeps its active scalar as floats, one per point.
    if (!(kind == "points" && ActiveOf(data) == fact.name)) {
      EXPECT_EQ(found->components, fact.components);
    }
    // A line set's arrays hold one tuple per segment end and one per segment. In the polyline test
    // the file's five points give six speed values, so the file's tuple counts do not carry over.
    if (kind != "lines") {
      EXPECT_EQ(found->tuples, fact.tuples);
    }
    // The tolerance grows with the value: for a maximum of 1000 the allowed error is 1e-6 × 1001,
    // about 0.001.
    EXPECT_NEAR(found->range.min, fact.min, 1e-6 * (1 + std::abs(fact.min)));
    EXPECT_NEAR(found->range.max, fact.max, 1e-6 * (1 + std::abs(fact.max)));
  }
}

// Each fixture goes through both entry points: LoadVtkXmlFile on an opened InputFile, and
// ParseVtkXml on the whole text in memory. Both must give the same facts.
TEST(VtkXmlFiles, EachFileVtkWroteReadsAsVtkReadsItFromDiskAndFromMemory) {
  for (const auto& file : vtk_xml_fixtures::kFiles) {
    SCOPED_TRACE(std::string(file.file) + " written by " + file.writer);
    io::InputFile input;
    std::string error;
    ASSERT_TRUE(input.open(FixturePath(file.file), error)) << error;
    const auto loaded = io::LoadVtkXmlFile(input);
    ASSERT_EQ(loaded.error, "");
    ExpectFactsHold(loaded.value, file);
    const auto parsed = io::ParseVtkXml(FixtureText(file.file));
    ASSERT_EQ(parsed.error, "");
    ExpectFactsHold(parsed.value, file);
  }
}

TEST(VtkXmlFiles, EveryEncodingOfOneImageGivesTheSameSamples) {
  // The ASCII image is the reference; every other encoding of the same image must decode to
  // bit-identical values.
  const auto reference = io::ParseVtkXml(FixtureText("image_ascii.vti"));
  ASSERT_EQ(reference.error, "");
  const auto& expected = std::get<data::ScalarGrid>(reference.value);
  EXPECT_EQ(expected.type(), data::SampleType::kFloat);
  for (const auto& file : vtk_xml_fixtures::kFiles) {
    // image_all_types.vti holds different arrays, so it is left out of this comparison.
    if (!std::string(file.file).starts_with("image_") || std::string(file.file) == "image_all_types.vti") continue;
    SCOPED_TRACE(file.file);
    const auto parsed = io::ParseVtkXml(FixtureText(file.file));
    ASSERT_EQ(parsed.error, "");
    const auto& grid = std::get<data::ScalarGrid>(parsed.value);
    // Exact equality, not a tolerance: base64, raw appended and zlib encodings must lose nothing
    // against the text values.
    EXPECT_TRUE(grid.samples == expected.samples);
    ASSERT_EQ(grid.arrays.points.size(), 3u);
    for (std::size_t a = 0; a < 3; ++a) EXPECT_TRUE(grid.arrays.points[a]->values == expected.arrays.points[a]->values);
    ASSERT_EQ(grid.arrays.cells.size(), 1u);
    EXPECT_TRUE(grid.arrays.cells[0]->values == expected.arrays.cells[0]->values);
  }
}

TEST(VtkXmlFiles, ArraysKeepTheirTypesAndSixtyFourBitIntegersBecomeExactDoubles) {
  const auto parsed = io::ParseVtkXml(FixtureText("image_all_types.vti"));
  ASSERT_EQ(parsed.error, "");
  const auto& grid = std::get<data::ScalarGrid>(parsed.value);
  using data::SampleType;
  const struct {
    const char* name;
    SampleType type;
  } kCases[] = {{"int8", SampleType::kInt8},     {"uint8", SampleType::kUint8},   {"int16", SampleType::kInt16},
                {"uint16", SampleType::kUint16}, {"int32", SampleType::kInt32},   {"uint32", SampleType::kUint32},
                {"int64", SampleType::kDouble},  {"uint64", SampleType::kDouble}, {"float32", SampleType::kFloat},
                {"float64", SampleType::kDouble}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The array chosen as active scalar lives in grid.samples rather than in arrays.points, so its
    // type is read from there.
    const data::DataArray* array = grid.scalarName == c.name ? nullptr : grid.arrays.findPoint(c.name);
    const data::SampleArray& values = array ? array->values : grid.samples;
    EXPECT_EQ(values.type(), c.type);
  }
  // 2^53 is the largest magnitude at which every integer is still exact in a double, so values at
  // exactly ±2^53 are kept. The error test below refuses one step beyond.
  EXPECT_EQ(grid.arrays.findPoint("int64")->values.as<double>()[0], -9007199254740992.0);
  EXPECT_EQ(grid.arrays.findPoint("uint64")->values.as<double>()[1], 9007199254740992.0);
}

TEST(VtkXmlFiles, RectilinearAxesAreKeptUnlessEvenlySpaced) {
  const auto uneven = io::ParseVtkXml(FixtureText("rectilinear_uneven.vtr"));
  ASSERT_EQ(uneven.error, "");
  const auto& grid = std::get<data::ScalarGrid>(uneven.value);
  // Uneven coordinates stay as given per axis; the x axis 0, 1, 3, 7 has gaps 1, 2, 4, so it has
  // no single spacing.
  EXPECT_EQ(grid.axes[0], (std::vector<float>{0, 1, 3, 7}));
  EXPECT_EQ(grid.axes[1], (std::vector<float>{0, 0.5f, 1}));
  EXPECT_EQ(grid.axes[2], (std::vector<float>{-1, 2}));
  const auto even = io::ParseVtkXml(FixtureText("rectilinear_even.vtr"));
  ASSERT_EQ(even.error, "");
  // Evenly spaced coordinates collapse to an origin and spacing, which isUniform reports.
  EXPECT_TRUE(std::get<data::ScalarGrid>(even.value).isUniform());
}

TEST(VtkXmlFiles, PolygonsAndStripsAreTriangulatedWithTheirCellsTuples) {
  const auto parsed = io::ParseVtkXml(FixtureText("poly_polys_strips.vtp"));
  ASSERT_EQ(parsed.error, "");
  const auto& mesh = std::get<data::TriangleMesh>(parsed.value);
  ASSERT_TRUE(data::IsWellFormed(mesh));
  // A triangle, a quad, a pentagon (fanned) and a strip of four points; the
  // vertex before them is cell 0 and makes no triangle.
  const std::vector<data::TriangleMesh::Triangle> kTriangles = {{0, 1, 2},   {3, 4, 5},     {3, 5, 6},
                                                                {7, 8, 9},   {7, 9, 10},    {7, 10, 11},
                                                                {12, 13, 14}, {14, 13, 15}};
  // The pentagon 7..11 fans from its first point into three triangles. The strip's second triangle
  // lists 14, 13, 15 rather than 13, 14, 15, because every other strip triangle swaps its first
  // two points to keep the winding.
  EXPECT_EQ(mesh.triangles, kTriangles);
  const data::DataArray* region = mesh.arrays.findCell("region");
  ASSERT_TRUE(region);
  // Each triangle repeats its source cell's value: one for the triangle, two for the quad, three
  // for the pentagon and two for the strip.
  const std::vector<float> kRegions = {1, 2, 2, 3, 3, 3, 4, 4};
  for (std::size_t t = 0; t < kRegions.size(); ++t) EXPECT_EQ(region->value(t), kRegions[t]) << t;
}

TEST(VtkXmlFiles, PolylinesBecomeSegmentsCarryingTheirArrays) {
  const auto parsed = io::ParseVtkXml(FixtureText("poly_lines.vtp"));
  ASSERT_EQ(parsed.error, "");
  const auto& lines = std::get<data::LineSet>(parsed.value);
  const std::vector<data::LineSet::Segment> kSegments = {
      {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, {{2, 2, 2}, {3, 2, 2}}};
  // A polyline of three points becomes two segments sharing its middle point, so the first two
  // segments meet at (1, 0, 0).
  EXPECT_EQ(lines.segments, kSegments);
  const data::DataArray* speed = lines.arrays.findPoint("speed");
  const data::DataArray* track = lines.arrays.findCell("track");
  ASSERT_TRUE(speed && track);
  // The shared point's value appears once per segment end: 1, 2 | 2, 3 for the polyline and 4, 5
  // for the single line.
  const std::vector<float> kSpeeds = {1, 2, 2, 3, 4, 5};
  for (std::size_t i = 0; i < kSpeeds.size(); ++i) EXPECT_EQ(speed->value(i), kSpeeds[i]) << i;
  // The polyline's track value 7 repeats for both of its segments.
  const std::vector<float> kTracks = {7, 7, 9};
  for (std::size_t i = 0; i < kTracks.size(); ++i) EXPECT_EQ(track->value(i), kTracks[i]) << i;
}

// The signed volume a closed surface encloses: positive when every triangle faces outwards.
double EnclosedVolume(const data::TriangleMesh& mesh) {
  double volume = 0;
  for (const auto& t : mesh.triangles) {
    const Vec3 a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c = mesh.vertices[t[2]];
    // Each term is the triple product a·(b×c)/6, the signed volume of the tetrahedron from the
    // origin to the triangle. Over a closed surface the parts outside cancel, so the sum does not
    // depend on where the origin lies.
    volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
  }
  return volume;
}

// Whether every triangle faces away from inside, a point within the (convex) solid.
bool FacesAwayFrom(const data::TriangleMesh& mesh, Vec3 inside) {
  for (const auto& t : mesh.triangles) {
    const Vec3 a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c = mesh.vertices[t[2]];
    const Vec3 u = b - a, v = c - a;
    // u×v follows the triangle's winding, so it points outwards when the points run
    // counter-clockwise seen from outside.
    const Vec3 normal{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const Vec3 centre = (a + b + c) * (1.0f / 3.0f);
    const Vec3 out = centre - inside;
    // For a convex solid the centroid lies on the outer side of its own face, so a normal with a
    // non-positive dot product faces inwards. A degenerate triangle with a zero normal also fails
    // here.
    if (normal.x * out.x + normal.y * out.y + normal.z * out.z <= 0) return false;
  }
  return true;
}

// Builds the offsets layout: offsets starts with 0 and gets each cell's end after its ids are
// appended, so cell i uses connectivity[offsets[i], offsets[i+1]). A tetra then a triangle give
// offsets {0, 4, 7}.
data::UnstructuredCells CellsOf(std::vector<Vec3> points, std::vector<std::pair<data::CellType, std::vector<std::uint64_t>>> cells) {
  data::UnstructuredCells out;
  out.points = std::move(points);
  out.offsets.push_back(0);
  for (auto& [type, ids] : cells) {
    out.types.push_back(type);
    out.connectivity.insert(out.connectivity.end(), ids.begin(), ids.end());
    out.offsets.push_back(out.connectivity.size());
  }
  return out;
}

TEST(BoundarySurface, VolumeCellsShowTheirUnsharedFacesOutwards) {
  using data::CellType;
  // Two unit cubes side by side along x; points 8 to 11 are the far face at x = 2.
  const std::vector<Vec3> kBox = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                                  {2, 0, 0}, {2, 1, 0}, {2, 0, 1}, {2, 1, 1}};
  const struct {
    const char* name;
    data::UnstructuredCells cells;
    std::size_t triangles;
    double volume;
    Vec3 inside;
  } kCases[] = {
      {"tetra", CellsOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{CellType::kTetra, {0, 1, 2, 3}}}), 4, 1.0 / 6,
       {0.2f, 0.2f, 0.2f}},
      {"two hexahedra sharing a face", CellsOf(kBox, {{CellType::kHexahedron, {0, 1, 2, 3, 4, 5, 6, 7}},
                                                      {CellType::kHexahedron, {1, 8, 9, 2, 5, 10, 11, 6}}}),
       20, 2.0, {1, 0.5f, 0.5f}},
      {"voxel", CellsOf(kBox, {{CellType::kVoxel, {0, 1, 3, 2, 4, 5, 7, 6}}}), 12, 1.0, {0.5f, 0.5f, 0.5f}},
      {"wedge", CellsOf({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}}, {{CellType::kWedge, {0, 1, 2, 3, 4, 5}}}),
       8, 0.5, {0.25f, 0.25f, 0.5f}},
      {"pyramid", CellsOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}}, {{CellType::kPyramid, {0, 1, 2, 3, 4}}}),
       6, 1.0 / 3, {0.5f, 0.5f, 0.3f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    data::TriangleMesh surface;
    std::string error;
    ASSERT_TRUE(data::BoundarySurfaceOf(c.cells, surface, error)) << error;
    EXPECT_EQ(surface.triangles.size(), c.triangles);
    EXPECT_NEAR(EnclosedVolume(surface), c.volume, 1e-6);
    EXPECT_TRUE(FacesAwayFrom(surface, c.inside));
    EXPECT_TRUE(data::IsWellFormed(surface));
  }
}

TEST(BoundarySurface, VerticesAreThePointsUsedWithTheirTuplesAndTrianglesTheirCells) {
  using data::CellType;
  // Point 0 belongs to no cell; the line makes no triangle.
  data::UnstructuredCells cells = CellsOf({{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}},
                                          {{CellType::kLine, {0, 5}}, {CellType::kQuad, {1, 2, 3, 4}}, {CellType::kTriangle, {2, 3, 5}}});
  // Point values are 100 + index, so each output vertex's value leads back to the input point it
  // came from.
  data::SampleArray pointValues(data::SampleType::kInt16, 6);
  for (int i = 0; i < 6; ++i) pointValues.as<std::int16_t>()[i] = static_cast<std::int16_t>(100 + i);
  data::SampleArray cellValues(data::SampleType::kUint8, 3);
  cellValues.as<std::uint8_t>()[0] = 7, cellValues.as<std::uint8_t>()[1] = 8, cellValues.as<std::uint8_t>()[2] = 9;
  cells.arrays.points.push_back(std::make_shared<const data::DataArray>(data::DataArray{"id", 1, pointValues}));
  cells.arrays.cells.push_back(std::make_shared<const data::DataArray>(data::DataArray{"cell", 1, cellValues}));
  data::TriangleMesh surface;
  std::string error;
  ASSERT_TRUE(data::BoundarySurfaceOf(cells, surface, error)) << error;
  // Five vertices: points 1 to 4 from the quad and point 5 from the triangle; the line's cell
  // yields no face.
  ASSERT_EQ(surface.vertices.size(), 5u);
  ASSERT_EQ(surface.triangles.size(), 3u);
  const auto& ids = surface.arrays.points[0]->values;
  for (std::size_t v = 0; v < surface.vertices.size(); ++v) {
    const int point = ids.as<std::int16_t>()[v] - 100;
    EXPECT_EQ(surface.vertices[v], cells.points[point]);
  }
  // The quad splits into two triangles that both carry its value 8, and the triangle carries 9.
  // The line's 7 has no triangle to land on.
  EXPECT_EQ(surface.arrays.cells[0]->values.as<std::uint8_t>()[0], 8);
  EXPECT_EQ(surface.arrays.cells[0]->values.as<std::uint8_t>()[1], 8);
  EXPECT_EQ(surface.arrays.cells[0]->values.as<std::uint8_t>()[2], 9);
}

TEST(BoundarySurface, CellsNamingMissingPointsOrTheWrongCountAreRefused) {
  using data::CellType;
  const std::vector<Vec3> kPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const struct {
    data::UnstructuredCells cells;
    const char* error;
  } kCases[] = {
      {CellsOf(kPoints, {{CellType::kTetra, {0, 1, 2, 4}}}), "cell 0 names point 4, but the mesh has 4 points"},
      {CellsOf(kPoints, {{CellType::kTetra, {0, 1, 2}}}), "cell 0 of type 10 has 3 points instead of 4"},
      {CellsOf(kPoints, {{CellType::kTriangle, {0, 1, 2}}, {CellType::kPolygon, {0, 1}}}),
       "cell 1 of type 7 has 2 points instead of at least 3"},
      {CellsOf(kPoints, {{static_cast<CellType>(42), {0, 1, 2, 3}}}), "cell 0 has the type 42, which is not read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    data::TriangleMesh surface;
    std::string error;
    EXPECT_FALSE(data::BoundarySurfaceOf(c.cells, surface, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Replaces the first match only. A missing pattern is recorded as a failure and the text returned
// unchanged, so a fixture change shows up instead of a case quietly testing an unfaulted file.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Standard base64: each group of up to three bytes is packed high-first into 24 bits and emitted
// as four 6-bit digits. Two bytes give three digits and one '='; one byte gives two digits and
// "==".
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t bits = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) bits |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) bits |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kDigits[bits >> 18 & 63];
    out += kDigits[bits >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[bits >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[bits & 63] : '=';
  }
  return out;
}

// Appends each word's four bytes in the machine's own order. The generated files say LittleEndian,
// so these read back as the given words on a little-endian machine.
std::string Words32(std::initializer_list<std::uint32_t> words) {
  std::string bytes;
  for (std::uint32_t w : words) bytes.append(reinterpret_cast<const char*>(&w), 4);
  return bytes;
}

// A one-array image of 2 x 2 x 1 points whose DataArray is as given.
std::string Image(const std::string& fileAttributes, const std::string& array) {
  // WholeExtent 0 1 0 1 0 0 gives 2 × 2 × 1 = 4 points, so the DataArray must supply exactly four
  // values; the text-value cases below depend on that count.
  return "<?xml version=\"1.0\"?>\n<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" " +
         fileAttributes + ">\n<ImageData WholeExtent=\"0 1 0 1 0 0\" Origin=\"0 0 0\" Spacing=\"1 1 1\">\n" +
         "<Piece Extent=\"0 1 0 1 0 0\"><PointData Scalars=\"v\">" + array + "</PointData></Piece>\n</ImageData>\n</VTKFile>\n";
}

TEST(VtkXmlErrors, FaultyFilesAreRefusedSayingWhatIsWrong) {
  const std::string raw = FixtureText("image_appended_raw.vti");
  const std::string zlib = FixtureText("image_zlib.vti");
  // The appended bytes start just after the '_' that follows the AppendedData tag; the first
  // array's header sits there.
  const std::size_t rawData = raw.find('_', raw.find("<AppendedData")) + 1;
  const std::size_t zlibData = zlib.find('_', zlib.find("<AppendedData")) + 1;
  std::string hugeBlocks = zlib;
  // The first array's header: one block said to inflate to 2^31 bytes.
  hugeBlocks.replace(zlibData, 12, Words32({1, 0x80000000u, 0x80000000u}));
  std::string hugeUncompressed = raw;
  // A raw appended array starts with its byte count; this sets it to 0xfffffff0, which is
  // 4294967280 as the message expects.
  hugeUncompressed.replace(rawData, 4, Words32({0xfffffff0u}));
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } kCases[] = {
      {"truncated appended data", raw.substr(0, raw.size() - 300), "the data ends early"},
      {"a block header claiming huge sizes", hugeBlocks, "the compressed data's header gives 1 blocks of 2147483648 bytes"},
      {"an uncompressed header claiming huge sizes", hugeUncompressed, "the data's header gives 4294967280 bytes"},
      {"a bad base64", Image("", "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">AAAA@AAA</DataArray>"),
       "DataArray 'v': bad base64 character '@'"},
      {"an unknown compressor", Replaced(zlib, "vtkZLibDataCompressor", "vtkZstdDataCompressor"),
       "unknown compressor 'vtkZstdDataCompressor'"},
      {"missing pieces", Replaced(Replaced(raw, "<Piece", "<Patch"), "</Piece>", "</Patch>"), "the ImageData has no Piece"},
      {"not XML at all", "solid cube\nfacet normal 0 0 1\n", "not an XML file"},
      {"XML that is no VTK file", "<svg></svg>", "its root element is 'svg'"},
      {"a type VTK does not have", Image("", "<DataArray type=\"Float16\" Name=\"v\" format=\"ascii\">1 2 3 4</DataArray>"),
       "the type 'Float16' is not a number type"},
      {"too few text values", Image("", "<DataArray type=\"Int32\" Name=\"v\" format=\"ascii\">1 2 3</DataArray>"),
       "the text holds fewer than the 4 values needed"},
      {"a text value missing", Image("", "<DataArray type=\"Int32\" Name=\"v\" format=\"ascii\">1 2\n    3 </DataArray>"),
       "the text holds 3 values where 4 are needed"},
      {"a 64-bit value beyond 2^53", Image("", "<DataArray type=\"Int64\" Name=\"v\" format=\"ascii\">1 2 3 9007199254740993</DataArray>"),
       "lies beyond 2^53"},
      {"a binary block that does not inflate",
       Image("compressor=\"vtkZLibDataCompressor\"",
             "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">" + Base64(Words32({1, 16, 16, 8})) +
                 Base64("notzlib!") + "</DataArray>"),
       "zlib block 0 does not inflate to its 16 bytes"},
      {"appended data the file lacks", Image("", "<DataArray type=\"Float32\" Name=\"v\" format=\"appended\" offset=\"0\"/>"),
       "the file has no AppendedData"},
      {"cells without their offsets",
       Replaced(FixtureText("unstructured_cells.vtu"), "Name=\"offsets\"", "Name=\"starts\""),
       "'Cells' lacks its connectivity, offsets or types array"},
      {"a cell naming a missing point",
       Replaced(FixtureText("poly_lines.vtp"), "0 1 2 3 4", "0 1 2 3 5"), "'Lines' name point 5, but there are 5"},
      {"several pieces", Replaced(FixtureText("poly_lines.vtp"), "</Piece>", "</Piece><Piece NumberOfPoints=\"0\"/>"),
       "the PolyData has several pieces; files of one piece are read"},
      {"a turned image", Replaced(raw, "Direction=\"1 0 0 0 1 0 0 0 1\"", "Direction=\"0 1 0 -1 0 0 0 0 1\""),
       "the image's Direction '0 1 0 -1 0 0 0 0 1' turns its axes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto parsed = io::ParseVtkXml(c.text);
    // Each message must contain the expected fragment and start with the reader's "vtk xml: "
    // prefix.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    EXPECT_TRUE(parsed.error.starts_with("vtk xml: ")) << parsed.error;
  }
}

TEST(VtkXmlErrors, TheFileNameLeadsTheMessageWhenReadFromDisk) {
  // Loading from a path must put the file's name in the message, here for a file that cannot be
  // read.
  const io::DataParse parse = io::LoadDataFile(FixturePath("missing.vti"));
  EXPECT_NE(parse.error.find("missing.vti"), std::string::npos) << parse.error;
}

TEST(VtkXmlFiles, BinaryInlineValuesDecodeWhetherHeaderAndDataShareOneBase64Run) {
  const std::string values = Words32({0x3f800000u, 0x40000000u, 0x40400000u, 0x40800000u});  // 1 2 3 4
  // The header word 16 is the byte count of the four floats that follow.
  const std::string header = Words32({16});
  // Encoding the header alone gives 8 characters ending in "==". In the second layout the decoder
  // must go on after padding in the middle of the text, while the first layout is one unbroken
  // run.
  for (const std::string& encoded : {Base64(header + values), Base64(header) + Base64(values)}) {
    SCOPED_TRACE(encoded);
    const auto parsed = io::ParseVtkXml(Image("", "<DataArray type=\"Float32\" Name=\"v\" format=\"binary\">\n  " +
                                                       encoded + "\n</DataArray>"));
    ASSERT_EQ(parsed.error, "");
    const auto& grid = std::get<data::ScalarGrid>(parsed.value);
    EXPECT_EQ(std::vector<float>(grid.samples.as<float>().begin(), grid.samples.as<float>().end()),
              (std::vector<float>{1, 2, 3, 4}));
  }
}

TEST(VtkXmlFiles, RawAppendedDataAfterALongXmlPartIsFoundWhenReadFromDisk) {
  // The XML before the data outgrows the first look at the file's head.
  std::string text = FixtureText("image_appended_raw.vti");
  // The comment goes after the XML declaration line, so the document stays valid while its head
  // grows by 300000 characters.
  text.insert(text.find('\n') + 1, "<!--" + std::string(300000, 'x') + "-->\n");
  const std::string path = ::testing::TempDir() + "/long_head.vti";
  io_test::WriteFile(path, text);
  const io::DataParse loaded = io::LoadDataFile(path);
  ASSERT_EQ(loaded.error, "");
  const auto reference = io::ParseVtkXml(FixtureText("image_appended_raw.vti"));
  ASSERT_EQ(reference.error, "");
  // Loading from disk gives a shared grid, while parsing text gives the grid itself; their samples
  // must match exactly.
  EXPECT_TRUE(std::get<data::SharedScalarGrid>(loaded.data)->samples ==
              std::get<data::ScalarGrid>(reference.value).samples);
}

TEST(PvdCollection, DataSetsAreListedByTimeWithTheirFilesAsWritten) {
  // As ParaView writes a collection.
  const std::string kPvd =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
      "  <Collection>\n"
      "    <DataSet timestep=\"0.5\" group=\"\" part=\"0\" file=\"run/step_1.vtu\"/>\n"
      "    <DataSet timestep=\"0\" group=\"\" part=\"0\" file=\"run/step_0.vtu\"/>\n"
      "    <DataSet timestep=\"0.5\" group=\"\" part=\"1\" file=\"run/step_1_wall.vtp\"/>\n"
      "    <DataSet timestep=\"1e1\" group=\"\" part=\"0\" file=\"/abs/step_2.vtu\"/>\n"
      "  </Collection>\n"
      "</VTKFile>\n";
  // The entries come back sorted by time. The two at 0.5 keep the file's order, which here is also
  // part order. "1e1" is read as 10, and file names stay exactly as written, relative or absolute.
  const auto parsed = io::ParsePvdCollection(kPvd);
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.value.size(), 4u);
  const struct {
    double time;
    const char* file;
    int part;
  } kExpected[] = {{0, "run/step_0.vtu", 0}, {0.5, "run/step_1.vtu", 0}, {0.5, "run/step_1_wall.vtp", 1}, {10, "/abs/step_2.vtu", 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parsed.value[i].time, kExpected[i].time);
    EXPECT_EQ(parsed.value[i].file, kExpected[i].file);
    EXPECT_EQ(parsed.value[i].part, kExpected[i].part);
  }
  const struct {
    const char* text;
    const char* error;
  } kFaults[] = {{"not xml", "pvd: not an XML file"},
                 {"<VTKFile type=\"ImageData\"><ImageData/></VTKFile>", "not a VTKFile holding a Collection"},
                 {"<VTKFile><Collection><DataSet timestep=\"x\" file=\"a.vtu\"/></Collection></VTKFile>", "bad timestep"},
                 {"<VTKFile><Collection><DataSet timestep=\"1\"/></Collection></VTKFile>", "it names no file"}};
  for (const auto& c : kFaults) {
    SCOPED_TRACE(c.text);
    EXPECT_NE(io::ParsePvdCollection(c.text).error.find(c.error), std::string::npos);
  }
}

class VtkXmlLoaderTest : public io_test::IoSceneTest {};

// Each file must go through the named loader and produce an object whose creator names the file
// kind. Images and grids become volume files. Polygonal and unstructured surfaces become mesh
// files. Polylines become line files, and vertex-only poly data becomes point clouds.
TEST_F(VtkXmlLoaderTest, MeshFilesAndVolumeFilesHoldWhatTheFilesHold) {
  const struct {
    const char* file;
    const char* loader;
    const char* creator;
  } kCases[] = {
      {"image_zlib.vti", "VTK XML image data", "Files/VolumeFile"},
      {"rectilinear_uneven.vtr", "VTK XML rectilinear grid", "Files/VolumeFile"},
      {"structured.vts", "VTK XML structured grid", "Files/VolumeFile"},
      {"poly_polys_strips.vtp", "VTK XML polygonal data", "Files/MeshFile"},
      {"unstructured_cells.vtu", "VTK XML unstructured grid", "Files/MeshFile"},
      {"poly_lines.vtp", "VTK XML polygonal data", "Files/LinesFile"},
      {"poly_points.vtp", "VTK XML polygonal data", "Files/PointCloudFile"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    VLoader::LoadSuccess result;
    auto object = VLoader::Load(result, {FixturePath(c.file)}, "", VLoaderMode());
    ASSERT_TRUE(object) << result.error;
    EXPECT_EQ(result.loader, c.loader);
    // creator() is locked to reach the creator object whose name is checked.
    EXPECT_EQ(object->creator().lock()->name(), c.creator);
  }
}

}  // namespace
