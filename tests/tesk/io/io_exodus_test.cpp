// The Exodus II reader, on files of two kinds:
// - committed fixtures VTK's vtkExodusIIWriter wrote (fixtures/two_blocks_doubles.e,
//   fixtures/two_blocks_floats.exo, by fixtures/make_exodus_fixtures.py), which
//   must read as VTK's vtkExodusIIReader reports them
//   (fixtures/exodus_fixture_expectations.h);
// - files this test writes with the Exodus II library itself, where a case
//   needs what VTK's writer does not write (shells, bars, truth tables,
//   flat meshes, broken connectivity).
#include <exodusII.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/data/vec3.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/exodus_format.h"
#include "tests/tesk/io/fixtures/exodus_fixture_expectations.h"

namespace {

using namespace Qorn;
using data::DataArray;
using data::SampleType;
using data::TriangleMesh;

// Committed fixtures are found under the source tree named by the TESK_SOURCE_DIR macro.
std::string FixturePath(const char* file) { return std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/" + file; }

std::string ScratchPath(const std::string& name) {
  // Scratch names include the running test's name, so two tests writing good.e don't meet. Within
  // one test, a repeated name such as vectors.e is overwritten, since WriteExodus creates with
  // EX_CLOBBER.
  return testing::TempDir() + "exodus_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

// --- Files written with the Exodus II library.

struct BlockLayout {
  // The id the file stores for the block, which the reader reports in its BlockId array.
  std::int64_t id;
  const char* type;
  int nodesPerElement;
  std::vector<int> connectivity;  // 1-based, as the files number nodes
  // The count follows from the connectivity's length, divided as integers.
  int elements() const { return static_cast<int>(connectivity.size()) / nodesPerElement; }
};

// Variable values follow from where they are, so a test can tell each one:
// nodal variable v (from 1) of node n (from 0) at step s (from 0) is
// 1000 v + 100 s + n; element variable v of element e of block ordinal b is
// 1000 v + 100 s + 10 b + e.
double NodalValue(int variable, int step, std::size_t node) { return 1000.0 * variable + 100.0 * step + node; }
double ElementValue(int variable, int step, std::size_t block, std::size_t element) {
  // For example, variable 2 of block ordinal 1 at step 1, element 0, is 2000 + 100 + 10 + 0 =
  // 2110: the shell's thickness in the test below.
  return 1000.0 * variable + 100.0 * step + 10.0 * block + element;
}

// A whole file to write. Points always have three coordinates, even when dimensions is 2. Blocks
// are written in order, which gives their ordinals. Variables get values only for the steps listed
// in times, so an empty times writes names but no values.
struct FileLayout {
  // With 2, only x and y of each point reach the file.
  int dimensions = 3;
  std::vector<std::array<double, 3>> points;
  std::vector<BlockLayout> blocks;
  std::vector<std::string> nodalNames;
  std::vector<std::string> elementNames;
  std::vector<int> truth;  // blocks x element variables; empty: all
  std::vector<double> times;
  bool netcdf4 = false;  // HDF5-based netCDF-4 instead of classic netCDF
};

// The pointers point into the strings themselves, as the C API's char** wants. They stay valid
// only while names lives unchanged, which is why WriteExodus passes vectors of its own layout
// copy.
std::vector<char*> NamePointers(std::vector<std::string>& names) {
  std::vector<char*> pointers;
  for (std::string& name : names) pointers.push_back(name.data());
  return pointers;
}

// An ASSERT here returns from this function only, not from the test. A failed write therefore
// shows as a failure here, followed by whatever the later read reports.
void WriteExodus(const std::string& path, FileLayout layout) {
  // Eight-byte words both in memory and in the file, so coordinates and values are written as
  // doubles.
  int computeWordSize = 8;
  int fileWordSize = 8;
  const int id =
      ex_create(path.c_str(), EX_CLOBBER | (layout.netcdf4 ? EX_NETCDF4 : 0), &computeWordSize, &fileWordSize);
  ASSERT_GE(id, 0) << path;
  int elements = 0;
  // The header needs the element count summed over all blocks.
  for (const BlockLayout& block : layout.blocks) elements += block.elements();
  ASSERT_EQ(ex_put_init(id, "test", layout.dimensions, static_cast<int64_t>(layout.points.size()), elements,
                        static_cast<int64_t>(layout.blocks.size()), 0, 0),
            0);
  std::vector<double> coordinates[3];
  for (const auto& point : layout.points)
    for (int axis = 0; axis < 3; ++axis) coordinates[axis].push_back(point[axis]);
  // A flat file gets no z coordinates, so none are passed.
  ASSERT_EQ(ex_put_coord(id, coordinates[0].data(), coordinates[1].data(),
                         layout.dimensions > 2 ? coordinates[2].data() : nullptr),
            0);
  for (const BlockLayout& block : layout.blocks) {
    ASSERT_EQ(ex_put_elem_block(id, block.id, block.type, block.elements(), block.nodesPerElement, 0), 0);
    ASSERT_EQ(ex_put_elem_conn(id, block.id, block.connectivity.data()), 0);
  }
  const int nodalCount = static_cast<int>(layout.nodalNames.size());
  const int elementCount = static_cast<int>(layout.elementNames.size());
  // An empty truth table becomes all ones, so every block has every element variable.
  if (layout.truth.empty()) layout.truth.assign(layout.blocks.size() * layout.elementNames.size(), 1);
  if (nodalCount > 0) {
    ASSERT_EQ(ex_put_variable_param(id, EX_NODAL, nodalCount), 0);
    ASSERT_EQ(ex_put_variable_names(id, EX_NODAL, nodalCount, NamePointers(layout.nodalNames).data()), 0);
  }
  if (elementCount > 0) {
    ASSERT_EQ(ex_put_variable_param(id, EX_ELEM_BLOCK, elementCount), 0);
    ASSERT_EQ(ex_put_variable_names(id, EX_ELEM_BLOCK, elementCount, NamePointers(layout.elementNames).data()), 0);
    // One row per block and one column per element variable. The loop below reads entry b *
    // elementNames.size() + (v - 1) to match that layout.
    ASSERT_EQ(ex_put_truth_table(id, EX_ELEM_BLOCK, static_cast<int>(layout.blocks.size()), elementCount,
                                 layout.truth.data()),
              0);
  }
  for (int step = 0; step < static_cast<int>(layout.times.size()); ++step) {
    // Exodus II numbers time steps from 1; the layout numbers them from 0.
    ASSERT_EQ(ex_put_time(id, step + 1, &layout.times[static_cast<std::size_t>(step)]), 0);
    for (int v = 1; v <= nodalCount; ++v) {
      std::vector<double> values;
      for (std::size_t n = 0; n < layout.points.size(); ++n) values.push_back(NodalValue(v, step, n));
      ASSERT_EQ(ex_put_var(id, step + 1, EX_NODAL, v, 1, static_cast<int64_t>(values.size()), values.data()), 0);
    }
    for (std::size_t b = 0; b < layout.blocks.size(); ++b)
      for (int v = 1; v <= elementCount; ++v) {
        // A block the truth table leaves without this variable gets no values for it. The shell
        // test expects NaN on its triangles.
        if (!layout.truth[b * layout.elementNames.size() + static_cast<std::size_t>(v - 1)]) continue;
        std::vector<double> values;
        for (int e = 0; e < layout.blocks[b].elements(); ++e)
          values.push_back(ElementValue(v, step, b, static_cast<std::size_t>(e)));
        ASSERT_EQ(ex_put_var(id, step + 1, EX_ELEM_BLOCK, v, layout.blocks[b].id, static_cast<int64_t>(values.size()),
                             values.data()),
                  0);
      }
  }
  ASSERT_EQ(ex_close(id), 0);
}

// Rewrites the element type name of the file's first block with the netCDF
// library, beyond what the Exodus II library would write.
void RenameFirstElementType(const std::string& path, const std::string& name) {
  int file = 0;
  int variable = 0;
  ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &file), NC_NOERR);
  // Attributes can only be added or changed in define mode.
  ASSERT_EQ(nc_redef(file), NC_NOERR);
  // connect1 is the netCDF variable holding the first block's connectivity; its elem_type
  // attribute holds the element type name.
  ASSERT_EQ(nc_inq_varid(file, "connect1", &variable), NC_NOERR);
  // The length counts the terminating zero. "HEX" followed by 250 eights is 253 characters, and
  // with the zero it makes the 254 the expected error reports.
  ASSERT_EQ(nc_put_att_text(file, variable, "elem_type", name.size() + 1, name.c_str()), NC_NOERR);
  ASSERT_EQ(nc_close(file), NC_NOERR);
}

// A unit cube of one hexahedron (nodes 1-8) and, on its top, a quadrilateral
// shell (nodes 5-8) and a bar (nodes 1, 2).
FileLayout HexShellBar() {
  FileLayout layout;
  layout.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Blocks 10, 20 and 30 get ordinals 0, 1 and 2, the block argument of ElementValue.
  layout.blocks = {{10, "HEX8", 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                 {20, "SHELL4", 4, {5, 6, 7, 8}},
                 {30, "BAR2", 2, {1, 2}}};
  // Two steps, so 1 is the last valid step and 2 is out of range.
  layout.times = {0.0, 2.0};
  return layout;
}

// A missing array fails the expectation and returns an empty static array, so the test goes on
// instead of dereferencing null.
const DataArray& PointArray(const TriangleMesh& mesh, const char* name) {
  const DataArray* array = mesh.arrays.findPoint(name);
  EXPECT_NE(array, nullptr) << name;
  static const DataArray kNone;
  return array ? *array : kNone;
}
// Same as PointArray, for cell arrays.
const DataArray& CellArray(const TriangleMesh& mesh, const char* name) {
  const DataArray* array = mesh.arrays.findCell(name);
  EXPECT_NE(array, nullptr) << name;
  static const DataArray kNone;
  return array ? *array : kNone;
}

// Each triangle's block id, as read back.
std::vector<int> BlockIds(const TriangleMesh& mesh) {
  const DataArray& ids = CellArray(mesh, "BlockId");
  // Block ids must come back as 32-bit integers, whatever the file's word size.
  EXPECT_EQ(ids.values.type(), SampleType::kInt32);
  std::vector<int> blocks;
  for (std::size_t t = 0; t < ids.tuples(); ++t) blocks.push_back(static_cast<int>(ids.value(t)));
  return blocks;
}

struct Range {
  // Starts at +inf and -inf, so an empty array leaves min above max.
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};

Range RangeOf(const DataArray& array, int component) {
  Range range;
  for (std::size_t t = 0; t < array.tuples(); ++t) {
    range.min = std::min<double>(range.min, array.value(t, component));
    range.max = std::max<double>(range.max, array.value(t, component));
  }
  return range;
}

void ExpectRange(const DataArray& array, int component, exodus_fixtures::Range expected) {
  const Range range = RangeOf(array, component);
  // The tolerance is absolute, so the same expected numbers serve both the double and the float32
  // fixture.
  EXPECT_NEAR(range.min, expected.min, 1e-6) << array.name << "[" << component << "]";
  EXPECT_NEAR(range.max, expected.max, 1e-6) << array.name << "[" << component << "]";
}

// --- Files VTK wrote, as VTK reads them.

TEST(ExodusReader, ReadsEachStepOfVtkWrittenFilesAsVtkReportsThem) {
  // Each fixture file holds three steps, each compared with what VTK's reader reported for it.
  for (const auto& file : exodus_fixtures::kFiles) {
    SCOPED_TRACE(file.file);
    const std::string path = FixturePath(file.file);
    const std::vector<double> times = io::ExodusStepTimes(path);
    ASSERT_EQ(times.size(), 3u);
    // The wordSize text sets the sample type the arrays must keep: float32 files stay float, the
    // others double.
    const SampleType wordType = std::string(file.wordSize) == "float32" ? SampleType::kFloat : SampleType::kDouble;
    for (std::size_t step = 0; step < 3; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const exodus_fixtures::Step& expected = file.steps[step];
      EXPECT_DOUBLE_EQ(times[step], expected.time);
      // The note starts out non-empty, so the check below sees the reader clear it to "" when no
      // block is left out.
      std::string note = "not set";
      auto read = io::ReadExodusStep(path, step, &note);
      ASSERT_TRUE(read.ok()) << read.error;
      const TriangleMesh& mesh = read.value;
      EXPECT_TRUE(data::IsWellFormed(mesh));
      EXPECT_EQ(note, "");
      EXPECT_EQ(mesh.triangles.size(), static_cast<std::size_t>(expected.surfaceTriangles));
      EXPECT_EQ(mesh.vertices.size(), static_cast<std::size_t>(expected.surfacePoints));
      // Ten outer quadrilaterals of the two hexahedra, the tetrahedron's four triangles.
      const std::vector<int> blocks = BlockIds(mesh);
      // 20 triangles are the ten quadrilaterals split in two each; with the tetrahedron's 4 they
      // make the 24 surface triangles.
      EXPECT_EQ(std::count(blocks.begin(), blocks.end(), file.blockIds[0]), 20);
      EXPECT_EQ(std::count(blocks.begin(), blocks.end(), file.blockIds[1]), 4);

      const DataArray& temperature = PointArray(mesh, "temperature");
      const DataArray& velocity = PointArray(mesh, "velocity");
      const DataArray& pressure = CellArray(mesh, "pressure");
      EXPECT_EQ(temperature.values.type(), wordType);
      EXPECT_EQ(pressure.values.type(), wordType);
      ASSERT_EQ(velocity.components, 3);
      ExpectRange(temperature, 0, expected.temperature);
      for (int c = 0; c < 3; ++c) ExpectRange(velocity, c, expected.velocity[c]);
      ExpectRange(pressure, 0, expected.pressure);
      // The tetrahedron's triangles carry its own pressure, the highest.
      for (std::size_t t = 0; t < blocks.size(); ++t) {
        if (blocks[t] == file.blockIds[1]) {
          EXPECT_DOUBLE_EQ(pressure.value(t), expected.pressure.max);
        }
      }
      EXPECT_EQ(mesh.scalarName, "temperature");
    }
  }
}

TEST(ExodusReader, LoadsEveryExtensionAsAMeshFromAFileOrItsContents) {
  const std::string contents = [] {
    // The whole fixture as bytes, for parsing from memory.
    std::ifstream file(FixturePath("two_blocks_doubles.e"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }();
  // Each extension must map to the Exodus format. The file is copied under that extension for the
  // loading-by-path route.
  for (const char* extension : {"e", "ex2", "exo", "g"}) {
    SCOPED_TRACE(extension);
    const io::DataFormat* format = io::FindDataFormat(extension);
    ASSERT_NE(format, nullptr);
    const std::string path = ScratchPath(std::string("copy.") + extension);
    std::filesystem::copy_file(FixturePath("two_blocks_doubles.e"), path,
                               std::filesystem::copy_options::overwrite_existing);
    // Loading by path and parsing the bytes in memory must give the same mesh.
    for (const io::DataParse& parse : {io::LoadDataFile(path), format->parse(contents, path)}) {
      ASSERT_EQ(parse.error, "");
      const auto* mesh = std::get_if<data::SharedTriangleMesh>(&parse.data);
      ASSERT_TRUE(mesh && *mesh);
      EXPECT_EQ((*mesh)->triangles.size(), 24u);
      // Step 0.
      EXPECT_DOUBLE_EQ(RangeOf(*(*mesh)->arrays.findPoint("temperature"), 0).min, 0.0);
    }
  }
}

// --- Files the Exodus II library wrote.

TEST(ExodusReader, ShellsCarryNaNForVariablesTheirBlockLacksAndBarsAreNamedAsLeftOut) {
  FileLayout layout = HexShellBar();
  layout.elementNames = {"stress", "thickness"};
  // One row per block: the hexahedron has stress only, the shell thickness only, the bar both.
  layout.truth = {1, 0, 0, 1, 1, 1};  // the hexahedron has no thickness, the shell no stress
  layout.nodalNames = {"heat"};
  const std::string path = ScratchPath("shell.e");
  WriteExodus(path, layout);
  std::string note;
  // Step 1, the second of the two times, so values carry 100 × 1.
  auto read = io::ReadExodusStep(path, 1, &note);
  ASSERT_TRUE(read.ok()) << read.error;
  const TriangleMesh& mesh = read.value;
  // The bar block is left out with a note rather than refusing the file, since the other blocks
  // have surfaces.
  EXPECT_EQ(note, "left out (element types without a surface): element block 30 (BAR2, 1 elements)");
  // The hexahedron's six faces, the shell's one quadrilateral (on the cube's top, but a cell of its own).
  ASSERT_EQ(mesh.triangles.size(), 14u);
  EXPECT_EQ(mesh.vertices.size(), 8u);
  const std::vector<int> blocks = BlockIds(mesh);
  // 12 triangles are the cube's 6 faces split in two; the shell's quadrilateral adds 2 more.
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 10), 12);
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 20), 2);
  const DataArray& stress = CellArray(mesh, "stress");
  const DataArray& thickness = CellArray(mesh, "thickness");
  for (std::size_t t = 0; t < blocks.size(); ++t) {
    SCOPED_TRACE("triangle " + std::to_string(t));
    if (blocks[t] == 10) {
      // Every hexahedron triangle carries element 0's stress: ElementValue(1, 1, 0, 0) = 1000 +
      // 100 = 1100.
      EXPECT_DOUBLE_EQ(stress.value(t), ElementValue(1, 1, 0, 0));
      EXPECT_TRUE(std::isnan(thickness.value(t)));
    } else {
      EXPECT_TRUE(std::isnan(stress.value(t)));
      // The shell's value is ElementValue(2, 1, 1, 0) = 2000 + 100 + 10 = 2110.
      EXPECT_DOUBLE_EQ(thickness.value(t), ElementValue(2, 1, 1, 0));
    }
  }
  // Each vertex keeps its node's value: the nodes are the vertices, in some order.
  const DataArray& heat = PointArray(mesh, "heat");
  ASSERT_EQ(heat.tuples(), mesh.vertices.size());
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    const data::Vec3 p = mesh.vertices[v];
    std::size_t node = 0;
    // Nodes are matched by exact coordinates, which the cube's whole-number corners allow.
    while (node < layout.points.size() &&
           !(layout.points[node][0] == p.x && layout.points[node][1] == p.y && layout.points[node][2] == p.z))
      ++node;
    EXPECT_DOUBLE_EQ(heat.value(v), NodalValue(1, 1, node)) << "vertex " << v;
  }
  EXPECT_EQ(mesh.scalarName, "heat");
}

TEST(ExodusReader, ReadsNetCdf4FilesAsClassicOnes) {
  FileLayout layout = HexShellBar();
  layout.nodalNames = {"heat"};
  layout.elementNames = {"stress"};
  const std::string classicPath = ScratchPath("classic.e");
  const std::string netcdf4Path = ScratchPath("netcdf4.e");
  WriteExodus(classicPath, layout);
  layout.netcdf4 = true;
  WriteExodus(netcdf4Path, layout);
  // Both files are read at step 1 and must match exactly, vertex order included.
  auto classic = io::ReadExodusStep(classicPath, 1);
  auto netcdf4 = io::ReadExodusStep(netcdf4Path, 1);
  ASSERT_TRUE(classic.ok()) << classic.error;
  ASSERT_TRUE(netcdf4.ok()) << netcdf4.error;
  EXPECT_EQ(netcdf4.value.vertices, classic.value.vertices);
  EXPECT_EQ(netcdf4.value.triangles, classic.value.triangles);
  for (const char* name : {"heat"})
    EXPECT_EQ(PointArray(netcdf4.value, name).values, PointArray(classic.value, name).values) << name;
  for (const char* name : {"BlockId", "stress"})
    EXPECT_EQ(CellArray(netcdf4.value, name).values, CellArray(classic.value, name).values) << name;
}

TEST(ExodusReader, SelectsTheStepAndReportsItsTimes) {
  FileLayout layout = HexShellBar();
  layout.nodalNames = {"heat"};
  // Uneven times show that the stored times are reported, not the step indexes.
  layout.times = {0.25, 0.5, 4.0};
  const std::string path = ScratchPath("steps.e");
  WriteExodus(path, layout);
  EXPECT_EQ(io::ExodusStepTimes(path), layout.times);
  for (int step = 0; step < 3; ++step) {
    auto read = io::ReadExodusStep(path, static_cast<std::size_t>(step));
    ASSERT_TRUE(read.ok()) << read.error;
    // The smallest heat is node 0's, NodalValue(1, step, 0) = 1000 + 100 × step, for example 1200
    // at step 2.
    EXPECT_DOUBLE_EQ(RangeOf(PointArray(read.value, "heat"), 0).min, NodalValue(1, step, 0)) << step;
  }

  // Without time steps there is the geometry alone, as step 0.
  layout.times.clear();
  WriteExodus(path, layout);
  EXPECT_TRUE(io::ExodusStepTimes(path).empty());
  auto read = io::ReadExodusStep(path, 0);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.value.triangles.size(), 14u);
  // Without steps there are no variable values, so there are no point arrays and no active scalar.
  EXPECT_EQ(read.value.arrays.points.size(), 0u);
  EXPECT_EQ(read.value.scalarName, "");
}

TEST(ExodusReader, JoinsVectorComponentsWrittenInARow) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::pair<std::string, int>> arrays;  // name, components
  } cases[] = {
      {{"disp_x", "disp_y", "disp_z", "temp"}, {{"disp", 3}, {"temp", 1}}},
      {{"temp", "V_X", "V_Y", "V_Z"}, {{"temp", 1}, {"V", 3}}},
      {{"velocityX", "velocityY", "velocityZ"}, {{"velocity", 3}}},
      {{"a_x", "a_y", "b"}, {{"a_x", 1}, {"a_y", 1}, {"b", 1}}},
      {{"a_x", "a_Y", "a_z"}, {{"a_x", 1}, {"a_Y", 1}, {"a_z", 1}}},
      {{"a_x", "b_y", "b_z"}, {{"a_x", 1}, {"b_y", 1}, {"b_z", 1}}},
      {{"a_y", "a_x", "a_z"}, {{"a_y", 1}, {"a_x", 1}, {"a_z", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front() + "...");
    FileLayout layout = HexShellBar();
    layout.nodalNames = c.names;
    // Every case rewrites the same scratch file.
    const std::string path = ScratchPath("vectors.e");
    WriteExodus(path, layout);
    auto read = io::ReadExodusStep(path, 0);
    ASSERT_TRUE(read.ok()) << read.error;
    const auto& points = read.value.arrays.points;
    ASSERT_EQ(points.size(), c.arrays.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i]->name, c.arrays[i].first);
      EXPECT_EQ(points[i]->components, c.arrays[i].second);
    }
  }

  // The components, in order, from their variables.
  FileLayout layout = HexShellBar();
  layout.nodalNames = {"disp_x", "disp_y", "disp_z"};
  const std::string path = ScratchPath("vector.e");
  WriteExodus(path, layout);
  // Read as cells, the nodes keep their file order: tuple n is node n, and component c comes from
  // variable c + 1. For example, node 3, component 1 at step 1 is 2000 + 100 + 3 = 2103.
  auto cells = io::ReadExodusCells(path, 1);
  ASSERT_TRUE(cells.ok()) << cells.error;
  const DataArray& disp = *cells.value.arrays.findPoint("disp");
  for (std::size_t node = 0; node < layout.points.size(); ++node)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(disp.value(node, c), NodalValue(c + 1, 1, node));
}

TEST(ExodusReader, AFlatFileJoinsXAndYWithZeroZ) {
  FileLayout layout;
  layout.dimensions = 2;
  layout.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  // A quadrilateral of two triangles plus one triangle gives the 3 expected.
  layout.blocks = {{1, "QUAD4", 4, {1, 2, 3, 4}}, {2, "TRI3", 3, {2, 5, 3}}};
  // In a flat file, x and y are enough to join a vector, and its z is filled with 0.
  layout.nodalNames = {"u_x", "u_y"};
  layout.elementNames = {"f_x", "f_y"};
  layout.times = {1.0};
  const std::string path = ScratchPath("flat.e");
  WriteExodus(path, layout);
  auto read = io::ReadExodusStep(path, 0);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.value.triangles.size(), 3u);
  const DataArray& u = PointArray(read.value, "u");
  const DataArray& f = CellArray(read.value, "f");
  ASSERT_EQ(u.components, 3);
  ASSERT_EQ(f.components, 3);
  EXPECT_EQ(RangeOf(u, 2).max, 0.0);
  EXPECT_EQ(RangeOf(f, 2).max, 0.0);
  // f_y is element variable 2. Its smallest value is the quadrilateral's (block 0, element 0) at
  // step 0: 2000.
  EXPECT_DOUBLE_EQ(RangeOf(f, 1).min, ElementValue(2, 0, 0, 0));
}

// Each solid element alone, its nodes numbered as Exodus II numbers them:
// every surface triangle must face away from the element's centre.
TEST(ExodusReader, SurfacesOfEachElementTypeFaceOutwards) {
  const std::vector<std::array<double, 3>> cube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // The type names include the spellings "hex" and "TET4", which must read as a hexahedron and a
  // tetrahedron with the same triangle counts.
  struct Case {
    const char* type;
    std::vector<std::array<double, 3>> points;
    std::size_t triangles;
  } cases[] = {
      {"HEX8", cube, 12},
      {"hex", cube, 12},
      {"TETRA4", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4},
      {"TET4", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4},
      {"WEDGE6", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, 8},
      {"PYRAMID5", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FileLayout layout;
    layout.points = c.points;
    std::vector<int> nodes;
    // Nodes 1 to n in order, so the element's nodes are the listed points in Exodus II's node
    // order.
    for (std::size_t n = 1; n <= c.points.size(); ++n) nodes.push_back(static_cast<int>(n));
    layout.blocks = {{1, c.type, static_cast<int>(nodes.size()), nodes}};
    const std::string path = ScratchPath("element.e");
    WriteExodus(path, layout);
    auto read = io::ReadExodusStep(path, 0);
    ASSERT_TRUE(read.ok()) << read.error;
    const TriangleMesh& mesh = read.value;
    ASSERT_EQ(mesh.triangles.size(), c.triangles);
    data::Vec3 centre;
    // The centre is the mean of the surface vertices, which lies inside each of these convex
    // elements.
    for (const data::Vec3& p : mesh.vertices) centre = centre + p * (1.0f / static_cast<float>(mesh.vertices.size()));
    for (const auto& triangle : mesh.triangles) {
      const data::Vec3 a = mesh.vertices[triangle[0]], b = mesh.vertices[triangle[1]], d = mesh.vertices[triangle[2]];
      const data::Vec3 normal = data::Cross(b - a, d - a);
      // A positive dot product of the normal with the direction from the centre to the triangle's
      // centroid means the triangle faces outward.
      EXPECT_GT(data::Dot(normal, (a + b + d) * (1.0f / 3.0f) - centre), 0.0f);
    }
  }
}

TEST(ExodusReader, ReadsHigherOrderElementsByTheirCorners) {
  FileLayout layout;
  layout.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Mid-edge nodes, after the corners.
  for (int i = 0; i < 6; ++i) layout.points.push_back({0.1 * i, 0.2, 0.2});
  layout.blocks = {{5, "TETRA10", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
  const std::string path = ScratchPath("tetra10.e");
  WriteExodus(path, layout);
  auto read = io::ReadExodusStep(path, 0);
  ASSERT_TRUE(read.ok()) << read.error;
  // Only the four corners become vertices; the six mid-edge nodes are not part of the surface.
  EXPECT_EQ(read.value.triangles.size(), 4u);
  EXPECT_EQ(read.value.vertices.size(), 4u);
}

TEST(ExodusReader, RefusesBrokenFilesNamingTheFileAndTheFault) {
  const std::string notExodus = ScratchPath("text.e");
  std::ofstream(notExodus) << "this is not an Exodus II file\n";

  FileLayout badNode = HexShellBar();
  // The fourth node of element 1 becomes 99, beyond the file's 8 nodes.
  badNode.blocks[0].connectivity[3] = 99;
  const std::string badNodePath = ScratchPath("bad_node.e");
  WriteExodus(badNodePath, badNode);

  FileLayout shortElement = HexShellBar();
  // A HEX type with 4 nodes per element, fewer than the 8 a hexahedron needs.
  shortElement.blocks[0] = {10, "HEX", 4, {1, 2, 3, 4}};
  const std::string shortPath = ScratchPath("short.e");
  WriteExodus(shortPath, shortElement);

  FileLayout onlyBars = HexShellBar();
  // Only the bar block remains, so no element has a surface.
  onlyBars.blocks = {onlyBars.blocks[2]};
  const std::string barsPath = ScratchPath("bars.e");
  WriteExodus(barsPath, onlyBars);

  // The Exodus II library would overrun its buffer reading this name.
  const std::string longTypePath = ScratchPath("long_type.e");
  WriteExodus(longTypePath, HexShellBar());
  RenameFirstElementType(longTypePath, "HEX" + std::string(250, '8'));

  // Cut in half: the header claims what the file no longer holds.
  const std::string cutPath = ScratchPath("cut.e");
  WriteExodus(cutPath, HexShellBar());
  std::filesystem::resize_file(cutPath, std::filesystem::file_size(cutPath) / 2);

  // 100000 hexahedra whose connectivity, the file's last variable, is cut
  // off: the block claims more than the file could hold, and is refused
  // before anything is allocated for it.
  FileLayout manyElements = HexShellBar();
  manyElements.blocks = {{10, "HEX8", 8, {}}};
  for (int e = 0; e < 100000; ++e)
    for (int n = 1; n <= 8; ++n) manyElements.blocks[0].connectivity.push_back(n);
  const std::string claimsPath = ScratchPath("claims.e");
  WriteExodus(claimsPath, manyElements);
  // 800000 node numbers cannot fit in the 65536 bytes left.
  std::filesystem::resize_file(claimsPath, 65536);

  const std::string missing = ScratchPath("missing.e");
  const std::string good = ScratchPath("good.e");
  WriteExodus(good, HexShellBar());

  // good.e has 2 steps, 0 and 1, so asking for step 2 must be refused.
  struct Case {
    std::string path;
    std::size_t step;
    std::string error;  // what the message must hold, besides the file's name
  } cases[] = {
      {notExodus, 0, "not an Exodus II file"},
      {missing, 0, "cannot open"},
      {good, 2, "it has 2 time steps; step 2 was asked for"},
      {badNodePath, 0, "element block 10: element 1 names node 99, but the nodes are numbered 1 to 8"},
      {shortPath, 0, "element block 10 has HEX elements of 4 nodes; they need at least 8"},
      {barsPath, 0, "none of its elements has a surface"},
      {longTypePath, 0, "the element type name of its element block 1 is 254 characters long"},
      {cutPath, 0, ""},
      {claimsPath, 0, "element block 10 claims 100000 elements of 8 nodes, more than the file's size can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = io::ReadExodusStep(c.path, c.step);
    ASSERT_FALSE(read.ok());
    // Every message must name the file in quotes and hold the case's text. The cut file only has
    // to be refused, since its empty text is found in any message.
    EXPECT_NE(read.error.find("'" + c.path + "'"), std::string::npos) << read.error;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
  }
}

// stdout is the server's channel: the libraries must not write to it, on
// good files or bad ones.
TEST(ExodusReader, WritesNothingToStandardOutput) {
  const std::string garbage = ScratchPath("garbage.e");
  // Text that opens the way a netCDF header does but holds nothing more of one.
  std::ofstream(garbage) << "CDF\x01 but nothing of what a netCDF header holds";
  const std::string good = ScratchPath("good.e");
  WriteExodus(good, HexShellBar());
  const std::string captured = ScratchPath("stdout.txt");

  // Flushed first, so output buffered earlier does not land in the capture file.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int capture = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(capture, 0);
  // Redirecting the descriptor itself also catches writes made by the C libraries, not only those
  // through the C++ streams.
  dup2(capture, STDOUT_FILENO);
  const bool garbageRead = io::ReadExodusStep(garbage, 0).ok();
  // Step 5 of a file with two steps: a good file whose read must fail.
  const bool goodRead = io::ReadExodusStep(good, 5).ok();
  const bool timesRead = !io::ExodusStepTimes(garbage).empty();
  // Flushed before restoring, so anything buffered during the reads reaches the capture file and
  // is counted.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(capture);

  EXPECT_FALSE(garbageRead);
  EXPECT_FALSE(goodRead);
  EXPECT_FALSE(timesRead);
  EXPECT_EQ(std::filesystem::file_size(captured), 0u);
}

// The Exodus II and netCDF libraries are not made for concurrent use; reads
// from several threads take turns and each gets its whole file.
TEST(ExodusReader, ReadsFromSeveralThreadsAtOnce) {
  const std::string path = FixturePath("two_blocks_floats.exo");
  // One counter per thread, each written by its own thread only.
  std::vector<std::size_t> triangles(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < triangles.size(); ++t)
    threads.emplace_back([&, t] {
      for (std::size_t step = 0; step < 3; ++step) {
        auto read = io::ReadExodusStep(path, step);
        // A failed read adds nothing, so any failure shows as a short count.
        triangles[t] += read.ok() ? read.value.triangles.size() : 0;
      }
    });
  for (std::thread& thread : threads) thread.join();
  // 3 steps × 24 triangles = 72 for each thread.
  for (std::size_t count : triangles) EXPECT_EQ(count, 3u * 24u);
}

// A monitor that reports every check as cancelled.
class CancelledWork : public WorkMonitor {
 public:
  void progress(double, double, const std::string&) override {}
  bool cancelled() const override { return true; }
};

TEST(ExodusReader, StopsWhenCancelledAndReadsAgainAfterwards) {
  const std::string path = FixturePath("two_blocks_doubles.e");
  {
    CancelledWork cancelled;
    // The monitor applies to the reads inside this block, so the read below must throw
    // WorkCancelled.
    WorkScope scope(&cancelled);
    EXPECT_THROW(io::ReadExodusStep(path, 0), WorkCancelled);
  }
  // Once the scope closes, the same read succeeds, so a cancelled read must leave the reader
  // usable.
  EXPECT_TRUE(io::ReadExodusStep(path, 0).ok());
}

}  // namespace
