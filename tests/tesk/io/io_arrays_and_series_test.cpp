/*
 * Drives loaded data objects the way the scene does. A test builds or loads a DataFileObject, sets
 * parameters from text, and calls VScheduler::runPending so the change reaches every object. It
 * then reads typed outputs back. ArrayChoiceTest gives a generated grid to an isosurface and a
 * slice, and checks which of the grid's arrays each one offers and reads. SeriesTest writes
 * numbered OBJ files and a collection, and checks that the time step parameter picks the file
 * behind the output, both of the object and of a child made from it. OutputOf, HelpOf and ChildOf
 * wrap the output, slot and acceptor lookups that every test repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tesk/catalogue/array_input.h"
#include "tesk/data/shared_data.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/loader.h"
#include "tesk/objects/accept_list.h"
#include "tesk/objects/scheduler.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using io_test::WriteFile;

// Returns T() when the value is not exactly a VTypedValueBase<T>, so a wrong type shows in the
// assertions as an empty pointer, 0 or "" rather than a crash.
template <class T>
T OutputOf(const Tessel::StrongPtr<VObject>& object, const std::string& output) {
  auto value = object->getOutput(output)->getValue({});
  auto* typed = dynamic_cast<const VTypedValueBase<T>*>(value.get());
  return typed ? typed->getValue() : T();
}

// The tests search this help text for the list of offered choices or for the summary of time
// steps.
std::string HelpOf(const Tessel::StrongPtr<VObject>& object, const std::string& input) {
  return object->getSlot(input)->getParameter()->help();
}

// The child the creator with that identifier makes of object, wired as display_object makes it.
Tessel::StrongPtr<VObject> ChildOf(const Tessel::StrongPtr<VObject>& object, const std::string& identifier) {
  // Passing the whole int range as the two bounds leaves out no acceptor on their account.
  const auto acceptors = VAcceptList::getAcceptors(object, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  for (const auto& acception : *acceptors) {
    auto creator = acception.creator.lock();
    // The first creator with a matching identifier makes the child; when none matches, an empty
    // pointer comes back, which every caller asserts on.
    if (creator && creator->identifier() == identifier) return object->createChild(acception);
  }
  return {};
}

// A 4^3 grid whose active scalar "density" is z and whose array "wind" is (x, y, 3 - z).
data::SharedScalarGrid WindGrid() {
  data::ScalarGrid grid;
  grid.resize(4, 4, 4);
  grid.scalarName = "density";
  // Three components for each of the 4 × 4 × 4 = 64 samples, so 192 floats, stored tuple after
  // tuple.
  data::DataArray wind{"wind", 3, data::SampleArray(data::SampleType::kFloat, 3 * 64)};
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) {
        grid.at(i, j, k) = static_cast<float>(k);
        // The wind array uses the grid's own sample order, so tuple t describes the point (i, j,
        // k). For example, at (2, 1, 3) the wind is (2, 1, 0).
        const std::size_t t = grid.index(i, j, k);
        wind.values.as<float>()[3 * t] = static_cast<float>(i);
        wind.values.as<float>()[3 * t + 1] = static_cast<float>(j);
        wind.values.as<float>()[3 * t + 2] = static_cast<float>(3 - k);
      }
  // Added as a point array, which makes it both a choice for the isosurface and an array carried
  // along onto its mesh.
  grid.arrays.points.push_back(std::make_shared<const data::DataArray>(std::move(wind)));
  return data::Share(std::move(grid));
}

class ArrayChoiceTest : public io_test::IoSceneTest {
 protected:
  Tessel::StrongPtr<DataFileObject> GridObject() {
    auto object = VObject::create<DataFileObject>("Field", io::DataKind::kGrid);
    // The object is given the in-memory grid under the name field.nrrd.
    object->adopt(Path("field.nrrd"), WindGrid());
    return object;
  }
};

TEST_F(ArrayChoiceTest, AnIsosurfaceOffersTheInputsArraysAndReadsTheChosenOne) {
  auto field = GridObject();
  auto surface = ChildOf(field, "Isosurface");
  ASSERT_TRUE(surface);
  // Density equals z, so 1.5 lies midway between the layers z = 1 and z = 2, and every vertex must
  // sit at z = 1.5.
  ASSERT_TRUE(surface->getSlot("Isovalue")->getParameter()->setValueFromText("1.5", {}));
  VScheduler::runPending();
  // Only the text from "(one of:" onward is compared. It lists the active scalar, then the
  // magnitude and each component of the 3-component wind.
  EXPECT_EQ(HelpOf(surface, kArrayInput).substr(HelpOf(surface, kArrayInput).find("(one of:")),
            "(one of: density, wind (Magnitude), wind (X), wind (Y), wind (Z))");
  // With no choice made, the input starts on the grid's active scalar.
  EXPECT_EQ(surface->getSlot(kArrayInput)->getParameter()->getValueAsText({}), "density");
  auto mesh = OutputOf<data::SharedTriangleMesh>(surface, "Mesh");
  ASSERT_TRUE(mesh && !mesh->vertices.empty());
  for (const data::Vec3& v : mesh->vertices) EXPECT_NEAR(v.z, 1.5f, 1e-5);
  // The surface carries the other fields, so it can be coloured by them.
  EXPECT_TRUE(mesh->arrays.findPoint("wind"));

  // Lower-case "wind (x)" is accepted for the offered "wind (X)". That component equals i, so the
  // surface at 1.5 lies in the plane x = 1.5.
  ASSERT_TRUE(surface->getSlot(kArrayInput)->getParameter()->setValueFromText("wind (x)", {}));
  VScheduler::runPending();
  mesh = OutputOf<data::SharedTriangleMesh>(surface, "Mesh");
  ASSERT_TRUE(mesh && !mesh->vertices.empty());
  for (const data::Vec3& v : mesh->vertices) EXPECT_NEAR(v.x, 1.5f, 1e-5);
  EXPECT_TRUE(mesh->arrays.findPoint("density")) << "the former active scalar rides along";
  // A name the grid has no array for is refused.
  EXPECT_FALSE(surface->getSlot(kArrayInput)->getParameter()->setValueFromText("pressure", {}));
}

TEST_F(ArrayChoiceTest, AChoiceMadeBeforeTheDataArrivesIsKeptWhenOffered) {
  // As a saved scene replays: the choice is set before the input is wired.
  auto creator = Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), "Compute/Slice").lock());
  ASSERT_TRUE(creator);
  auto cut = creator->create(VCreationRequest{"Cut", {}});
  ASSERT_TRUE(cut);
  // The choice is accepted before any array exists. After attach and runPending it must still read
  // "wind (Z)", not fall back to density.
  ASSERT_TRUE(cut->getSlot(kArrayInput)->getParameter()->setValueFromText("wind (Z)", {}));
  auto field = GridObject();
  // Wires the cut's Field input to the grid object's Grid output.
  ASSERT_EQ(cut->attach("Field", field, "Grid"), VSlotContainer::kAttachAccepted);
  VScheduler::runPending();
  EXPECT_EQ(cut->getSlot(kArrayInput)->getParameter()->getValueAsText({}), "wind (Z)");
  const auto image = OutputOf<data::SharedSliceImage>(cut, "Image");
  ASSERT_TRUE(image);
  // The slice is at z = 1.5 of a field 3 - z: its samples lie between 1 and 2.
  EXPECT_GE(image->plane.value(0, 0, 0), 1.0f);
  EXPECT_LE(image->plane.value(0, 0, 0), 2.0f);
}

class SeriesTest : public io_test::IoSceneTest {
 protected:
  // step_1.obj has 1 triangle, step_2.obj 2 and step_10.obj 3.
  void WriteSteps() {
    // Five corners shared by every file; the faces number them from 1, as OBJ does.
    const std::string corners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n";
    WriteFile(Path("step_1.obj"), corners + "f 1 2 3\n");
    WriteFile(Path("step_2.obj"), corners + "f 1 2 3\nf 2 4 3\n");
    WriteFile(Path("step_10.obj"), corners + "f 1 2 3\nf 2 4 3\nf 2 5 4\n");
    // other_1.obj matches no step_* pattern; only the collection below uses it, as a second part.
    WriteFile(Path("other_1.obj"), corners + "f 1 2 3\n");
  }
};

TEST_F(SeriesTest, NumberedFilesLoadAsOneObjectWhoseTimeStepPicksTheFile) {
  WriteSteps();
  VLoader::LoadSuccess result;
  // A pattern with one '*' loads a series. The numbers that fill the '*' order the files by value,
  // so step_10 comes after step_2.
  auto object = VLoader::Load(result, {Path("step_*.obj")}, "");
  ASSERT_TRUE(object) << result.error;
  EXPECT_EQ(result.loader, "Wavefront OBJ mesh");
  EXPECT_EQ(object->name(), "step_");
  // The series opens on step 0, which is step_1.obj with its one triangle.
  EXPECT_EQ(OutputOf<data::SharedTriangleMesh>(object, "Mesh")->triangles.size(), 1u);
  // Three files make steps 0 to 2. OBJ files carry no time, so each step's time equals its index,
  // as kSteps below also expects.
  EXPECT_NE(HelpOf(object, DataFileObject::kTimeStep).find("3 steps, at times 0 .. 2"), std::string::npos)
      << HelpOf(object, DataFileObject::kTimeStep);

  // Objects downstream follow the step.
  auto normals = ChildOf(object, "ComputeNormals");
  ASSERT_TRUE(normals);
  VScheduler::runPending();
  const struct {
    const char* step;
    std::size_t triangles;
    double time;
  } kSteps[] = {{"2", 3, 2.0}, {"1", 2, 1.0}, {"7", 3, 2.0}};
  for (const auto& step : kSteps) {
    ASSERT_TRUE(object->getSlot(DataFileObject::kTimeStep)->getParameter()->setValueFromText(step.step, {}));
    VScheduler::runPending();
    EXPECT_EQ(OutputOf<data::SharedTriangleMesh>(object, "Mesh")->triangles.size(), step.triangles) << step.step;
    // The ComputeNormals child must follow each change of step, not only the object itself.
    EXPECT_EQ(OutputOf<data::SharedTriangleMesh>(normals, "Mesh")->triangles.size(), step.triangles) << step.step;
    EXPECT_EQ(OutputOf<double>(object, DataFileObject::kTime), step.time) << step.step;
    EXPECT_EQ(OutputOf<std::string>(object, DataFileObject::kLoadError), "");
  }
}

TEST_F(SeriesTest, ACollectionLoadsItsDatasetsInTimeOrderRelativeToItsFolder) {
  WriteSteps();
  std::filesystem::create_directories(Path("collection"));
  // As ParaView writes a collection: entries by time, files relative to the .pvd, parts numbered.
  WriteFile(Path("collection/run.pvd"),
            "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "    <DataSet timestep=\"2.5\" group=\"\" part=\"0\" file=\"../step_10.obj\"/>\n"
            "    <DataSet timestep=\"0.5\" group=\"\" part=\"0\" file=\"../step_1.obj\"/>\n"
            "    <DataSet timestep=\"0.5\" group=\"\" part=\"1\" file=\"../other_1.obj\"/>\n"
            "  </Collection>\n</VTKFile>\n");
  VLoader::LoadSuccess result;
  // File paths in the .pvd are read relative to its folder, so ../step_1.obj names the file next
  // to the collection folder.
  auto object = VLoader::Load(result, {Path("collection/run.pvd")}, "");
  ASSERT_TRUE(object) << result.error;
  EXPECT_EQ(object->name(), "run");
  // The entries are listed out of time order, yet step 0 is the earliest time, 0.5.
  EXPECT_EQ(OutputOf<double>(object, DataFileObject::kTime), 0.5);
  EXPECT_EQ(OutputOf<data::SharedTriangleMesh>(object, "Mesh")->triangles.size(), 1u);
  // The two entries at 0.5, parts 0 and 1, make one step, so there are two steps. At 0.5 the mesh
  // has one triangle, the count of a single part and not of both joined.
  EXPECT_NE(HelpOf(object, DataFileObject::kTimeStep).find("2 steps, at times 0.5 .. 2.5 (0.5, 2.5)"), std::string::npos)
      << HelpOf(object, DataFileObject::kTimeStep);
  // Step 1 is the later time, 2.5, read from step_10.obj with its 3 triangles.
  ASSERT_TRUE(object->getSlot(DataFileObject::kTimeStep)->getParameter()->setValueFromText("1", {}));
  VScheduler::runPending();
  EXPECT_EQ(OutputOf<double>(object, DataFileObject::kTime), 2.5);
  EXPECT_EQ(OutputOf<data::SharedTriangleMesh>(object, "Mesh")->triangles.size(), 3u);
}

// The largest value of the mesh's array of that name, point or cell.
double LargestOf(const data::TriangleMesh& mesh, const std::string& name) {
  // Point arrays are searched first. When neither kind has the name, -1 comes back, below every
  // temperature the caller expects.
  const data::DataArray* array = mesh.arrays.findPoint(name);
  if (!array) array = mesh.arrays.findCell(name);
  if (!array) return -1.0;
  double largest = array->value(0);
  for (std::size_t t = 0; t < array->tuples(); ++t) largest = std::max<double>(largest, array->value(t));
  return largest;
}

TEST_F(SeriesTest, AnExodusFileWithTimeStepsLoadsAsASeries) {
  // Written by VTK's vtkExodusIIWriter (fixtures/make_exodus_fixtures.py): three steps at 0, 0.5 and 1.25.
  const std::string file = std::string(TESK_SOURCE_DIR) + "/tests/tesk/io/fixtures/two_blocks_doubles.e";
  VLoader::LoadSuccess result;
  auto object = VLoader::Load(result, {file}, "");
  ASSERT_TRUE(object) << result.error;
  // The file name parameter holds the path exactly as it was given to Load.
  EXPECT_EQ(object->getSlot(DataFileObject::kFileName)->getParameter()->getValueAsText({}), file);
  EXPECT_NE(HelpOf(object, DataFileObject::kTimeStep).find("3 steps, at times 0 .. 1.25 (0, 0.5, 1.25)"),
            std::string::npos)
      << HelpOf(object, DataFileObject::kTimeStep);
  const struct {
    const char* step;
    double time;
    double temperature;
  } kSteps[] = {{"0", 0.0, 120.0}, {"2", 1.25, 121.25}, {"1", 0.5, 120.5}};
  for (const auto& step : kSteps) {
    ASSERT_TRUE(object->getSlot(DataFileObject::kTimeStep)->getParameter()->setValueFromText(step.step, {}));
    VScheduler::runPending();
    EXPECT_EQ(OutputOf<double>(object, DataFileObject::kTime), step.time) << step.step;
    const auto mesh = OutputOf<data::SharedTriangleMesh>(object, "Mesh");
    // If the mesh is missing, the object's load error output is printed with the failure.
    ASSERT_TRUE(mesh) << OutputOf<std::string>(object, DataFileObject::kLoadError);
    EXPECT_DOUBLE_EQ(LargestOf(*mesh, "temperature"), step.temperature) << step.step;
    // BlockId is a cell array the Exodus reader adds to the mesh of every step.
    EXPECT_TRUE(mesh->arrays.findCell("BlockId"));
  }
}

TEST_F(SeriesTest, PatternsThatNameNoSeriesAreRefusedWithTheReason) {
  WriteSteps();
  const struct {
    std::string pattern;
    std::string error;
  } kCases[] = {
      {Path("none_*.obj"), "no file matches '" + Path("none_*.obj") + "'"},
      {Path("*_*.obj"), "'" + Path("*_*.obj") + "': a series names its files with one '*' (as in run_*.vti)"},
      {Path("missing.pvd"), "cannot open '" + Path("missing.pvd") + "'"},
  };
  for (const auto& c : kCases) {
    VLoader::LoadSuccess result;
    EXPECT_FALSE(VLoader::Load(result, {c.pattern}, ""));
    // Only the start of the error is compared, so the message may go on after it.
    EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << c.pattern;
  }
  // A refused load must leave no object in the scene.
  EXPECT_TRUE(io_test::SceneObjects().empty());
}

}  // namespace
