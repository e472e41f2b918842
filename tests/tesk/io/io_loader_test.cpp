/*
 * Loads data files into scene objects through VLoader::Load and exports object data through
 * savers, checking the results. The loader tests check, for each file, the chosen loader, the
 * creator, the object's name and FileName slot, and the data on its outputs. They also check the
 * exact text of every refusal and that a refusal leaves no object. Changing FileName re-reads the
 * file once VScheduler::runPending runs. The saver tests check which exporters each object offers
 * and that every export loads back to equal data. Failed saves must leave the target and the
 * directory as they were, and successful saves must keep the target's permissions.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "tesk/core/work_monitor.h"
#include "tesk/data/mesh_sources.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/loader.h"
#include "tesk/io/obj_format.h"
#include "tesk/objects/saveable.h"
#include "tests/tesk/io/io_test_support.h"

namespace {

using namespace Qorn;
using io_test::Find;
using io_test::ReadFile;
using io_test::WriteFile;

// Gets the output's current value and casts it down to the shared-pointer type T. The result is
// null when the output is missing or holds another type, so a caller can ASSERT on it before
// dereferencing.
template <class T>
std::shared_ptr<const T> DataOf(const Tessel::StrongPtr<VObject>& object, const std::string& output) {
  auto parameter = object->getOutput(output);
  if (!parameter) return nullptr;
  auto value = parameter->getValue({});
  auto* typed = dynamic_cast<const VTypedValueBase<std::shared_ptr<const T>>*>(value.get());
  return typed ? typed->getValue() : nullptr;
}

class LoaderTest : public io_test::IoSceneTest {
 protected:
  // Wraps the one-file case of VLoader::Load. When text is empty the file is read from disk. When
  // it is not, the text is parsed in place of the file's contents, and the path still picks the
  // format and the name (see the "not-on-disk.XYZ" case).
  Tessel::StrongPtr<VObject> Load(const std::string& path, VLoader::LoadSuccess& result, const std::string& text = "") {
    return VLoader::Load(result, {path}, text, VLoaderMode());
  }
};

// Each committed sample should go to its own loader and creator, with its data on the named
// output. The data itself is checked after the loop.
TEST_F(LoaderTest, EachSampleFileLoadsIntoAFileObjectHoldingItsData) {
  struct {
    const char* file;
    const char* loader;
    const char* creator;
    const char* output;
  } kCases[] = {
      {"torus.ply", "PLY mesh or point cloud", "Files/MeshFile", "Mesh"},
      {"points.csv", "CSV point cloud", "Files/PointCloudFile", "Points"},
      {"volume.nrrd", "NRRD volume", "Files/VolumeFile", "Grid"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    VLoader::LoadSuccess result;
    const std::string path = std::string(TESK_SOURCE_DIR) + "/data/" + c.file;
    auto object = Load(path, result);
    ASSERT_TRUE(object) << result.error;
    EXPECT_EQ(result.loader, c.loader);
    EXPECT_EQ(result.error, "");
    // The object is named after the file's stem: "torus.ply" gives "torus".
    EXPECT_EQ(object->name(), std::filesystem::path(c.file).stem().string());
    EXPECT_EQ(object->creator().lock()->name(), c.creator);
    // The FileName slot holds the full path exactly as it was passed in.
    EXPECT_EQ(object->getSlot(DataFileObject::kFileName)->getParameter()->getValueAsText({}), path);
    EXPECT_TRUE(object->getOutput(c.output)) << c.output;
  }
  // The objects made in the loop are still in the scene, so Find reaches them by their stem names.
  auto torus = DataOf<data::TriangleMesh>(Find("torus"), "Mesh");
  ASSERT_TRUE(torus);
  // 48 * 24 * 2 = 2304 triangles.
  EXPECT_EQ(torus->triangles.size(), 48u * 24u * 2u);
  auto points = DataOf<data::PointCloud>(Find("points"), "Points");
  ASSERT_TRUE(points);
  EXPECT_EQ(points->points.size(), 2000u);
  EXPECT_TRUE(points->hasScalars());
  auto volume = DataOf<data::ScalarGrid>(Find("volume"), "Grid");
  ASSERT_TRUE(volume);
  // 48 * 48 * 48 = 110592 samples.
  EXPECT_EQ(volume->nx * volume->ny * volume->nz, 48 * 48 * 48);
  auto range = data::RangeOf(*volume);
  EXPECT_LT(range.min, -0.3f);  // the field crosses 0 with room on both sides
  EXPECT_GT(range.max, 0.3f);
}

// OBJ is read from disk, and XYZ from text held in memory.
TEST_F(LoaderTest, ObjAndXyzAndTextInMemoryLoad) {
  WriteFile(Path("tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  VLoader::LoadSuccess result;
  auto mesh = Load(Path("tri.obj"), result);
  ASSERT_TRUE(mesh) << result.error;
  EXPECT_EQ(result.loader, "Wavefront OBJ mesh");

  // The upper-case ".XYZ" still selects the XYZ loader, and nothing by that name exists on disk.
  auto cloud = Load(Path("not-on-disk.XYZ"), result, "1 2 3\n4 5 6\n");
  ASSERT_TRUE(cloud) << result.error;
  EXPECT_EQ(result.loader, "XYZ point cloud");
  EXPECT_EQ(cloud->name(), "not-on-disk");
  EXPECT_EQ(DataOf<data::PointCloud>(cloud, "Points")->points.size(), 2u);

  // A second load of a file gets its own object.
  auto again = Load(Path("tri.obj"), result);
  ASSERT_TRUE(again);
  // "tri" is taken by the first load, so the second object gets "tri1".
  EXPECT_EQ(again->name(), "tri1");
}

TEST_F(LoaderTest, FailuresLeaveNothingAndSayWhy) {
  // The PLY header stops before any end_header line.
  WriteFile(Path("bad.ply"), "ply\nformat ascii 1.0\n");
  // The header asks for 4 floats, which is 16 bytes, but only "ab" (2 bytes) follows the blank
  // line.
  WriteFile(Path("short.nrrd"), "NRRD0004\ntype: float\ndimension: 1\nsizes: 4\nendian: little\nencoding: raw\n\nab");
  WriteFile(Path("scene.tsk"), "# a scene\n");
  // A directory with a loader's extension, so opening it succeeds but reading it must be refused.
  std::filesystem::create_directories(Path("folder.obj"));
  // The cases cover: no name, an empty name, two names, a missing file, a directory, no extension,
  // an unknown extension, malformed PLY and NRRD, a name with an embedded NUL, and a scene script.
  // The NUL case builds its string with an explicit length of 22 so the NUL and the text after it
  // stay in the name.
  struct {
    std::list<std::string> files;
    std::string error;
  } kCases[] = {
      {{}, "no file was named"},
      {{""}, "no file was named"},
      {{Path("a.obj"), Path("b.obj")}, "one file is loaded at a time; 2 were named"},
      {{Path("missing.obj")}, "cannot open '" + Path("missing.obj") + "': No such file or directory"},
      {{Path("folder.obj")}, "cannot read '" + Path("folder.obj") + "': it is a directory"},
      {{Path("noextension")}, "'" + Path("noextension") +
                                  "' has no file extension, which is what selects the loader (.obj, .ply, .stl, .vtk, .vti, .vtr, .vts, .vtp, .vtu, .csv, .xyz, .nrrd, .nhdr, .nii, .nii.gz, .raw, .e, .ex2, .exo, .g)"},
      {{Path("image.png")}, "no loader reads '.png' files (known: .obj, .ply, .stl, .vtk, .vti, .vtr, .vts, .vtp, .vtu, .csv, .xyz, .nrrd, .nhdr, .nii, .nii.gz, .raw, .e, .ex2, .exo, .g)"},
      {{Path("bad.ply")}, "'" + Path("bad.ply") + "': ply: the header has no 'end_header'"},
      {{Path("short.nrrd")},
       "'" + Path("short.nrrd") + "': nrrd: truncated data: the header's sizes need 16 bytes, the file holds 2"},
      {{std::string("/tmp/a.obj\0/etc/passwd", 22)}, "'/tmp/a.obj\\0/etc/passwd' holds a NUL byte, which no file name can hold"},
      {{Path("scene.tsk")}, "'" + Path("scene.tsk") +
                                "' is a scene script, not data: run its statements as a script, or start the program "
                                "with it to rebuild that scene"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    // The result starts out non-empty, so the checks below show that a failed Load overwrites both
    // fields.
    VLoader::LoadSuccess result{"stale", ""};
    EXPECT_FALSE(VLoader::Load(result, c.files, "", VLoaderMode()));
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.loader, "");
  }
  // No failed load may leave a half-made object in the scene.
  EXPECT_TRUE(io_test::SceneObjects().empty());
}

TEST_F(LoaderTest, ChangingTheFileNameReadsTheNewFileAndReportsProblems) {
  WriteFile(Path("one.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // The single four-vertex face becomes 2 triangles.
  WriteFile(Path("two.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n");
  WriteFile(Path("cloud.csv"), "1,2,3\n");
  VLoader::LoadSuccess result;
  auto object = Load(Path("one.obj"), result);
  ASSERT_TRUE(object);
  auto fileName = object->getSlot(DataFileObject::kFileName)->getParameter();
  // The object reports read problems on its kLoadError output as text, not by failing the set.
  auto error = [&] { return object->getOutput(DataFileObject::kLoadError)->getValueAsText({}); };

  ASSERT_TRUE(fileName->setValueFromText(Path("two.obj"), {}));
  // Setting FileName only records the new value; the file is read when runPending runs the pending
  // work.
  VScheduler::runPending();
  EXPECT_EQ(DataOf<data::TriangleMesh>(object, "Mesh")->triangles.size(), 2u);
  EXPECT_EQ(error(), "");

  ASSERT_TRUE(fileName->setValueFromText(Path("cloud.csv"), {}));
  VScheduler::runPending();
  // A CSV file yields points, not a mesh, so the Mesh output empties and the reason is reported.
  EXPECT_FALSE(DataOf<data::TriangleMesh>(object, "Mesh"));
  EXPECT_EQ(error(), "'" + Path("cloud.csv") + "' does not hold a mesh");

  ASSERT_TRUE(fileName->setValueFromText(Path("gone.obj"), {}));
  VScheduler::runPending();
  EXPECT_EQ(error(), "cannot open '" + Path("gone.obj") + "': No such file or directory");
}

// ---- savers ----

class SaverTest : public io_test::IoSceneTest {};

// Collects (saver name, extension) pairs in the order iterate_savers visits them; the callback
// returns true to keep going.
std::vector<std::pair<std::string, std::string>> Formats(const VSaveable& target) {
  std::vector<std::pair<std::string, std::string>> formats;
  target.iterate_savers([&](const std::string& name, const Tessel::StrongPtr<TeskSaver>& saver) {
    formats.emplace_back(name, saver->extension());
    return true;
  });
  return formats;
}

TEST_F(SaverTest, ObjectsOfferExportersForTheirDataOutputs) {
  VLoader::LoadSuccess result;
  auto mesh = VLoader::Load(result, {std::string(TESK_SOURCE_DIR) + "/data/torus.ply"}, "", VLoaderMode());
  auto cloud = VLoader::Load(result, {std::string(TESK_SOURCE_DIR) + "/data/points.csv"}, "", VLoaderMode());
  auto grid = VLoader::Load(result, {std::string(TESK_SOURCE_DIR) + "/data/volume.nrrd"}, "", VLoaderMode());
  using Formats_ = std::vector<std::pair<std::string, std::string>>;
  // Saver names take the form "<output> as <format label>". A mesh offers OBJ first, then binary
  // PLY.
  EXPECT_EQ(Formats(*mesh), (Formats_{{"Mesh as Wavefront OBJ mesh", "obj"}, {"Mesh as PLY mesh (binary)", "ply"}}));
  EXPECT_EQ(Formats(*cloud), (Formats_{{"Points as CSV point cloud", "csv"}}));
  EXPECT_EQ(Formats(*grid), (Formats_{{"Grid as NRRD volume", "nrrd"}}));
  // The global state offers only the scene script.
  EXPECT_EQ(Formats(VSaveable::GlobalState()), (Formats_{{"Tesk scene script", "tsk"}}));
  EXPECT_FALSE(mesh->getSaverByExt("csv"));
  EXPECT_FALSE(VSaveable::GlobalState().getSaverByExt("obj"));
  EXPECT_TRUE(VSaveable::GlobalState().getSaverByExt("tsk"));

  // An object with no data outputs offers nothing.
  auto camera = Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), "Scene/Camera").lock())
                    ->create({"Camera", {}});
  // The camera has no data outputs, so it gets no exporters.
  EXPECT_TRUE(Formats(*camera).empty());
}

TEST_F(SaverTest, EveryExportLoadsBackToEqualData) {
  // Sources whose data has every optional part: mesh normals, point scalars.
  auto create = [](const char* creator, const char* name) {
    return Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), creator).lock())
        ->create({name, {}});
  };
  auto torus = create("Sources/TorusMesh", "Torus");
  auto points = create("Sources/RandomPoints", "Points");
  auto blobs = create("Sources/GaussianBlobs", "Blobs");
  // The sources compute their data here; without this step they hold none and every export would
  // refuse (see the next test).
  VScheduler::runPending();

  struct {
    Tessel::StrongPtr<VObject> object;
    const char* output;
    const char* extension;
  } kCases[] = {{torus, "Mesh", "obj"}, {torus, "Mesh", "ply"}, {points, "Points", "csv"}, {blobs, "Grid", "nrrd"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extension);
    const std::string path = Path(std::string("export.") + c.extension);
    auto saver = c.object->getSaverByExt(c.extension);
    ASSERT_TRUE(saver);
    ASSERT_TRUE(saver->Save(path, {})) << saver->lastError();
    VLoader::LoadSuccess result;
    auto loaded = VLoader::Load(result, {path}, "", VLoaderMode());
    ASSERT_TRUE(loaded) << result.error;
    if (std::string(c.output) == "Mesh") {
      auto original = DataOf<data::TriangleMesh>(c.object, c.output);
      auto read = DataOf<data::TriangleMesh>(loaded, "Mesh");
      ASSERT_TRUE(original && read);
      // The original has normals, so the normals comparison below covers real data.
      EXPECT_TRUE(original->hasNormals());
      // The comparisons use exact ==, so any rounding in a written number fails the test.
      EXPECT_EQ(read->vertices, original->vertices);
      EXPECT_EQ(read->normals, original->normals);
      EXPECT_EQ(read->triangles, original->triangles);
    } else if (std::string(c.output) == "Points") {
      auto original = DataOf<data::PointCloud>(c.object, c.output);
      auto read = DataOf<data::PointCloud>(loaded, "Points");
      ASSERT_TRUE(original && read);
      EXPECT_TRUE(original->hasScalars());
      EXPECT_EQ(read->points, original->points);
      EXPECT_EQ(read->scalars, original->scalars);
    } else {
      auto original = DataOf<data::ScalarGrid>(c.object, c.output);
      auto read = DataOf<data::ScalarGrid>(loaded, "Grid");
      ASSERT_TRUE(original && read);
      EXPECT_EQ(read->samples, original->samples);
      EXPECT_EQ(read->origin, original->origin);
      EXPECT_EQ(read->spacing, original->spacing);
    }
  }
}

TEST_F(SaverTest, AFailedSaveLeavesTheTargetAndNoTemporaryFiles) {
  // A torus source not yet updated has no data: its export must refuse.
  auto torus = Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), "Sources/TorusMesh").lock())
                   ->create({"Torus", {}});
  const std::string target = Path("keep.obj");
  WriteFile(target, "previous contents");
  auto saver = torus->getSaverByExt("obj");
  ASSERT_TRUE(saver);
  // The torus has not run yet, so its Mesh output is empty and the save is refused.
  EXPECT_FALSE(saver->Save(target, {}));
  EXPECT_EQ(saver->lastError(), "'Torus' has no data on its output 'Mesh' yet");
  // The earlier contents survive the refusal.
  EXPECT_EQ(ReadFile(target), "previous contents");

  VScheduler::runPending();
  // The error says "beside" because the write starts next to the target, in a directory that does
  // not exist.
  EXPECT_FALSE(saver->Save(Path("no/such/dir/out.obj"), {}));
  EXPECT_EQ(saver->lastError(), "cannot write beside '" + Path("no/such/dir/out.obj") + "': No such file or directory");

  ASSERT_TRUE(saver->Save(target, {})) << saver->lastError();
  // The OBJ written opens with a "# " comment line.
  EXPECT_EQ(ReadFile(target).substr(0, 2), "# ");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  // Only the target remains: no temporary file is left next to it.
  EXPECT_EQ(names, std::vector<std::string>{"keep.obj"});

  torus->remove();
  // The saver handle outlives the object; once the object is removed, the saver refuses with its
  // own message.
  EXPECT_FALSE(saver->Save(target, {}));
  EXPECT_EQ(saver->lastError(), "the object has left the scene");
}

// Stops the work it watches at its first check.
class CancellingMonitor : public WorkMonitor {
 public:
  void progress(double, double, const std::string&) override {}
  // Reports cancellation every time it is asked, so the work stops at its first check.
  bool cancelled() const override { return true; }
};

// A volume of several of the writer's pieces is written in pieces. A save
// that fails part way, on a full disk or cancelled, says why and leaves the
// target as it was and no part of a file beside it; one that succeeds loads
// back to the same samples, and costs no memory in proportion to them.
TEST_F(SaverTest, AVolumeSaveThatStopsPartWayLeavesNoPartOfAFile) {
  std::string samples(size_t{40} << 20, '\0');
  // 40 MiB of non-zero, varying bytes.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 13) % 241);
  // 512 * 512 * 80 = 20971520 shorts of 2 bytes each, which is 41943040 bytes and exactly fills
  // the 40 MiB that follow the header.
  WriteFile(Path("scan.nrrd"), "NRRD0004\ntype: short\ndimension: 3\nsizes: 512 512 80\nendian: little\nencoding: raw\n\n" + samples);
  samples = {};
  VLoader::LoadSuccess result;
  auto scan = VLoader::Load(result, {Path("scan.nrrd")}, "", VLoaderMode());
  ASSERT_TRUE(scan) << result.error;
  auto saver = scan->getSaverByExt("nrrd");
  ASSERT_TRUE(saver);
  const std::string target = Path("saved.nrrd");
  WriteFile(target, "previous contents");
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };

  {
    // The disk fills after a megabyte: the system refuses the rest.
    rlimit old{};
    // The limit and the signal handler are both restored right after Save and before any EXPECT,
    // so later writes in the test run without the 1 MiB cap.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG ("File too large") instead
    // of ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = saver->Save(target, {});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(saver->lastError(), "cannot write '" + target + "': File too large");
  }
  EXPECT_EQ(ReadFile(target), "previous contents");
  EXPECT_EQ(names(), (std::vector<std::string>{"saved.nrrd", "scan.nrrd"}));

  {
    CancellingMonitor cancelling;
    WorkScope scope(&cancelling);
    // WorkScope installs the monitor for this block. Save sees the cancellation and throws
    // WorkCancelled rather than returning false.
    EXPECT_THROW(saver->Save(target, {}), WorkCancelled);
  }
  EXPECT_EQ(ReadFile(target), "previous contents");
  EXPECT_EQ(names(), (std::vector<std::string>{"saved.nrrd", "scan.nrrd"}));

  // Only the growth of the peak is measured: resident size before the save, then the high-water
  // mark after it. The check is skipped when the reading is negative.
  const long before = io_test::StatusKilobytes("VmRSS");
  io_test::ResetPeakMemory();
  ASSERT_TRUE(saver->Save(target, {})) << saver->lastError();
  if (before >= 0) {
    // 8192 KiB is 8 MiB, far below the 40 MiB of samples being written.
    EXPECT_LE(io_test::StatusKilobytes("VmHWM") - before, 8192) << "the samples go to the file from their array, not through a copy";
  }
  auto saved = VLoader::Load(result, {target}, "", VLoaderMode());
  ASSERT_TRUE(saved) << result.error;
  EXPECT_EQ(DataOf<data::ScalarGrid>(saved, "Grid")->samples, DataOf<data::ScalarGrid>(scan, "Grid")->samples);
}

TEST_F(SaverTest, ASaveKeepsTheTargetsPermissions) {
  VLoader::LoadSuccess result;
  auto mesh = VLoader::Load(result, {std::string(TESK_SOURCE_DIR) + "/data/torus.ply"}, "", VLoaderMode());
  const std::string target = Path("shared.ply");
  WriteFile(target, "old");
  // Mode 0640 is set on the old file, and the save must leave the file at its path with that mode.
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  ASSERT_TRUE(mesh->getSaverByExt("ply")->Save(target, {}));
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
}

}  // namespace
