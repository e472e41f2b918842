// The camera fits data of any size and place: a file loaded, displayed and
// captured in the default scene is seen whole, with no view action, and so
// is it after every view action, because each frame fits the clipping range
// to what it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tesk/catalogue/default_scene.h"
#include "tesk/io/loader.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/accept_list.h"
#include "tests/tesk/io/io_test_support.h"
#include "tests/tesk/render/render_test_support.h"

namespace {

using render_test::Fire;

using render_test::AssemblingGrab;

// Corner i of a box of side size centred on centre.
Qorn::VVector3 BoxCorner(double size, Qorn::VVector3 centre, int i) {
  // Bit 0 of i picks the x side, bit 1 the y side and bit 2 the z side. For example, i = 5 (binary
  // 101) with size 2 and centre 0 gives (1, -1, 1).
  return {centre.x + ((i & 1) ? 0.5 : -0.5) * size, centre.y + ((i & 2) ? 0.5 : -0.5) * size,
          centre.z + ((i & 4) ? 0.5 : -0.5) * size};
}

// Its twelve triangles, by corner, counter-clockwise seen from outside.
constexpr int kBoxFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                  {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};

// One line per corner, by a format taking x, y and z: every digit a double
// carries.
std::string Corners(double size, Qorn::VVector3 centre, const char* format) {
  // Lines come out in corner order 0 to 7, so the k-th line is the corner that kBoxFaces numbers
  // k.
  std::string text;
  // Each %.17g field is at most about two dozen characters, so three of them plus separators fit
  // in 200.
  char line[200];
  for (int i = 0; i < 8; ++i) {
    const Qorn::VVector3 corner = BoxCorner(size, centre, i);
    std::snprintf(line, sizeof line, format, corner.x, corner.y, corner.z);
    text += line;
  }
  return text;
}

// One line per triangle, by a format taking its corners numbered from first.
std::string BoxFaces(const char* format, int first = 0) {
  // first shifts every corner index. OBJ passes 1 because it counts vertices from 1, while PLY and
  // VTK pass 0.
  std::string text;
  char line[80];
  for (const auto& face : kBoxFaces) {
    std::snprintf(line, sizeof line, format, face[0] + first, face[1] + first, face[2] + first);
    text += line;
  }
  return text;
}

std::string BoxObj(double size, Qorn::VVector3 centre) {
  return Corners(size, centre, "v %.17g %.17g %.17g\n") + BoxFaces("f %d %d %d\n", 1);  // OBJ counts from 1
}

// As an ASCII STL: each facet lists its corners' positions.
std::string BoxStl(double size, Qorn::VVector3 centre) {
  // STL has no shared vertex list, so every facet repeats the full positions of its three corners.
  std::string text = "solid box\n";
  char line[200];
  for (const auto& face : kBoxFaces) {
    text += "facet normal 0 0 0\nouter loop\n";
    for (int i : face) {
      const Qorn::VVector3 corner = BoxCorner(size, centre, i);
      std::snprintf(line, sizeof line, "vertex %.17g %.17g %.17g\n", corner.x, corner.y, corner.z);
      text += line;
    }
    text += "endloop\nendfacet\n";
  }
  return text + "endsolid box\n";
}

// 8x8x8 samples of the distance from the grid's middle: a ball at any level
// between the smallest and the largest.
std::vector<float> BallSamples() {
  // i varies fastest, then j, then k. The middle lies between indices 3 and 4, so the smallest
  // sample is sqrt(0.75) ≈ 0.87, at the eight central points. The largest is sqrt(36.75) ≈ 6.06,
  // at the grid corners.
  std::vector<float> samples;
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i)
        samples.push_back(static_cast<float>(std::sqrt((i - 3.5) * (i - 3.5) + (j - 3.5) * (j - 3.5) + (k - 3.5) * (k - 3.5))));
  return samples;
}

std::string FloatBytes(const std::vector<float>& samples) {
  // Copies the floats' bytes as they lie in memory: 512 samples of 4 bytes each, or 2048 bytes.
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

// As medical tools write NRRD: LPS space, so x and y are negated on reading.
std::string BallNrrd(double size, Qorn::VVector3 centre) {
  // Eight samples per axis leave seven gaps, so a step of size/7 makes the grid span exactly size.
  // For example, size 7 gives a step of 1.
  const double step = size / 7;
  char header[600];
  // Directions and origins for x and y are negated here so that, once a reader negates them back
  // from LPS, the grid runs upward from centre - size/2 on every axis, just as z does.
  std::snprintf(header, sizeof header,
                "NRRD0004\ntype: float\ndimension: 3\nspace: left-posterior-superior\nsizes: 8 8 8\n"
                "space directions: (%.17g,0,0) (0,%.17g,0) (0,0,%.17g)\nendian: little\nencoding: raw\n"
                "space origin: (%.17g,%.17g,%.17g)\n\n",
                -step, -step, step, -centre.x + size / 2, -centre.y + size / 2, centre.z - size / 2);
  // The empty line closes the header; the raw float bytes follow it directly.
  return header + FloatBytes(BallSamples());
}

// NIfTI-1 float32 samples placed by an sform.
std::string BallNifti(double size, Qorn::VVector3 centre) {
  const float step = static_cast<float>(size / 7);
  // The sform rows place the samples: step on the diagonal, and the grid's lowest corner as the
  // translation.
  return io_test::NiftiFile({.counts = {8, 8, 8},
                             .datatype = 16,
                             .bits_per_sample = 32,
                             .spacing = {step, step, step},
                             .slope = 1,
                             .sform = {{step, 0, 0, static_cast<float>(centre.x - size / 2)},
                                       {0, step, 0, static_cast<float>(centre.y - size / 2)},
                                       {0, 0, step, static_cast<float>(centre.z - size / 2)}}},
                            FloatBytes(BallSamples()));
}

std::string BallVtk(double size, Qorn::VVector3 centre) {
  char header[400];
  // POINT_DATA 512 is the 8x8x8 sample count. The origin is the lowest corner and the spacing is
  // size/7, as in the other volume writers.
  std::snprintf(header, sizeof header,
                "# vtk DataFile Version 3.0\nball\nASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 8 8 8\n"
                "ORIGIN %.17g %.17g %.17g\nSPACING %.17g %.17g %.17g\nPOINT_DATA 512\nSCALARS distance float 1\n"
                "LOOKUP_TABLE default\n",
                centre.x - size / 2, centre.y - size / 2, centre.z - size / 2, size / 7, size / 7, size / 7);
  std::string text = header;
  // std::to_string writes six decimal places, which is enough for distances between about 0.87 and
  // 6.06.
  for (float sample : BallSamples()) text += std::to_string(sample) + "\n";
  return text;
}

// A file of one format, how it is shown, and what shows it.
struct FormatCase {
  const char* file;
  // Returns the file's whole contents for a box of side size, or a ball fitting in it, centred on
  // centre.
  std::string (*write)(double size, Qorn::VVector3 centre);
  std::vector<const char*> chain;  // creators from the loaded object to its display
};

// Meshes are shown by ShadedSurface and point-only files by Points. Each volume first goes to
// Isosurface, whose result is then shown by ShadedSurface.
const FormatCase kFormats[] = {
    {"box.obj", BoxObj, {"ShadedSurface"}},
    {"box.ply",
     [](double size, Qorn::VVector3 centre) {
       return "ply\nformat ascii 1.0\nelement vertex 8\nproperty double x\nproperty double y\nproperty double z\n"
              "element face 12\nproperty list uchar int vertex_indices\nend_header\n" +
              Corners(size, centre, "%.17g %.17g %.17g\n") + BoxFaces("3 %d %d %d\n");
     },
     {"ShadedSurface"}},
    {"box.stl", BoxStl, {"ShadedSurface"}},
    {"box.vtk",
     [](double size, Qorn::VVector3 centre) {
       // "POLYGONS 12 48" declares 12 cells in 48 integers, since each cell holds a count followed
       // by three indices.
       return "# vtk DataFile Version 3.0\nbox\nASCII\nDATASET POLYDATA\nPOINTS 8 double\n" +
              Corners(size, centre, "%.17g %.17g %.17g\n") + "POLYGONS 12 48\n" + BoxFaces("3 %d %d %d\n");
     },
     {"ShadedSurface"}},
    {"corners.ply",
     [](double size, Qorn::VVector3 centre) {
       // This file has no face element, only vertices, so it is shown as points.
       return "ply\nformat ascii 1.0\ncomment scanned\nelement vertex 8\nproperty double x\nproperty double y\n"
              "property double z\nend_header\n" +
              Corners(size, centre, "%.17g %.17g %.17g\n");
     },
     {"Points"}},
    {"corners.xyz", [](double size, Qorn::VVector3 centre) { return Corners(size, centre, "%.17g %.17g %.17g\n"); },
     {"Points"}},
    {"corners.csv",
     [](double size, Qorn::VVector3 centre) { return "x,y,z\n" + Corners(size, centre, "%.17g,%.17g,%.17g\n"); },
     {"Points"}},
    {"ball.nrrd", BallNrrd, {"Isosurface", "ShadedSurface"}},
    {"ball.nii", BallNifti, {"Isosurface", "ShadedSurface"}},
    {"ball.vtk", BallVtk, {"Isosurface", "ShadedSurface"}},
};

struct Coverage {
  bool touchesEdge = false;
  // These stay at zero when nothing is drawn.
  double widthShare = 0, heightShare = 0;  // of the box around the drawn pixels
};

// Takes the top-left pixel as the background and finds the bounding box of every pixel that
// differs from it. For example, in an 800-pixel-wide frame with drawn columns 300 to 499,
// widthShare is 200/800 = 0.25.
Coverage CoverageOf(const AssemblingGrab& grab) {
  const auto background = grab.pixel(0, 0);
  // The minimums start past the last pixel so that the first drawn pixel lowers them.
  uint32_t minX = grab.width, maxX = 0, minY = grab.height, maxY = 0;
  bool any = false;
  for (uint32_t y = 0; y < grab.height; ++y)
    for (uint32_t x = 0; x < grab.width; ++x)
      if (grab.pixel(x, y) != background) {
        any = true;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  Coverage coverage;
  // An empty frame returns touchesEdge false with zero shares. The check that then fails is the
  // share check, not the edge check.
  if (!any) return coverage;
  // maxX + 1 == width means the last column holds a drawn pixel.
  coverage.touchesEdge = minX == 0 || minY == 0 || maxX + 1 == grab.width || maxY + 1 == grab.height;
  coverage.widthShare = (maxX - minX + 1.0) / grab.width;
  coverage.heightShare = (maxY - minY + 1.0) / grab.height;
  return coverage;
}

class FramingTest : public io_test::IoSceneTest {
 protected:
  // Renders the viewer into a fresh 800x600 grab, reading the frame buffer and scene objects in
  // the viewer's own context. readOnly chooses renderReadOnly instead of render. Without a
  // renderer it returns the empty grab after a failed expectation.
  static Tessel::StrongPtr<AssemblingGrab> Capture(const Tessel::StrongPtr<Qorn::Viewer>& viewer,
                                                   bool readOnly = false) {
    auto grab = Tessel::MakeStrong<AssemblingGrab>(false, 2);
    const auto context = viewer->valuePool();
    const auto frameBuffer = viewer->readInput<Qorn::VFrameBuffer>(Qorn::Viewer::kFrameBufferInput, context);
    const auto objects = viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, context);
    EXPECT_TRUE(frameBuffer.renderer);
    if (!frameBuffer.renderer) return grab;
    const auto result =
        readOnly ? frameBuffer.renderer->renderReadOnly(*grab, 800, 600, objects, frameBuffer, Qorn::VRenderPrecision())
                 : frameBuffer.renderer->render(*grab, 800, 600, objects, frameBuffer, Qorn::VRenderPrecision());
    EXPECT_EQ(result.status, 0) << result.reason;
    return grab;
  }

  // The object's child made by the creator named identifier, wired to it.
  static Tessel::StrongPtr<Qorn::VObject> Display(const Tessel::StrongPtr<Qorn::VObject>& object,
                                                  const std::string& identifier = "ShadedSurface") {
    // Asks for acceptors across the widest int bounds.
    const auto acceptors = Qorn::VAcceptList::getAcceptors(object, std::numeric_limits<int>::min(),
                                                           std::numeric_limits<int>::max());
    // Takes the first acceptor whose creator still exists and carries the identifier, and creates
    // the child from it.
    for (const auto& acception : *acceptors)
      if (auto creator = acception.creator.lock(); creator && creator->identifier() == identifier)
        return object->createChild(acception);
    // The failure is non-fatal. The null it returns is what makes the caller's ASSERT_TRUE stop
    // the test.
    ADD_FAILURE() << "no " << identifier << " for " << object->name();
    return {};
  }
};

// The data lies within a ball of radius around centre. Each drawn depth
// sample, read back through the clipping range the capture reports, must
// then lie within that ball's depth range along the camera's view: a
// reported range other than the one drawn with puts the samples elsewhere.
void ExpectWholeAndSensible(const AssemblingGrab& grab, const Qorn::VVector3& centre, double radius) {
  const Coverage coverage = CoverageOf(grab);
  EXPECT_FALSE(coverage.touchesEdge) << "the data runs out of the frame";
  EXPECT_GT(std::max(coverage.widthShare, coverage.heightShare), 0.2) << "the data is lost in the frame";
  const Qorn::VWorldView& view = grab.view;
  EXPECT_GT(view.farVal, view.nearVal);
  const Qorn::VCamera& camera = view.camera;
  // The centre's depth along the view: its offset from the camera, dotted with the forward
  // direction.
  const double centreDepth = (centre.x - camera.position.x) * camera.forward.x +
                             (centre.y - camera.position.y) * camera.forward.y +
                             (centre.z - camera.position.z) * camera.forward.z;
  // Depth is 16 bits spread over the reported near-far range. For example, near 1 and far 65536
  // give a step of 1, so a raw value of 100 reads as depth 101.
  const double step = (view.farVal - view.nearVal) / 65535;
  size_t drawn = 0, outside = 0;
  double example = 0;
  for (uint32_t y = 0; y < grab.height; ++y) {
    for (uint32_t x = 0; x < grab.width; ++x) {
      const uint16_t raw = grab.depthAt(x, y);
      // 65535 is skipped as a pixel where nothing was drawn.
      if (raw == 65535) continue;
      ++drawn;
      const double depth = view.nearVal + raw * step;
      // Two steps of slack absorb the rounding of the 16-bit samples.
      if (std::abs(depth - centreDepth) > radius + 2 * step) outside++, example = depth;
    }
  }
  EXPECT_GT(drawn, 0u) << "no depth sample drawn";
  EXPECT_EQ(outside, 0u) << "drawn at depth " << example << " while the data lies within " << radius << " of "
                         << centreDepth << " (near " << view.nearVal << ", far " << view.farVal << ")";
}

// A box of side size, or a ball that fits in it.
double RadiusAround(double size) { return size * std::sqrt(3.0) / 2; }

// Puts a box far from the origin at three sizes, from 0.001 to 50000, each in a freshly built
// default scene. Each box must be whole after loading and after every view action.
TEST_F(FramingTest, DataOfAnySizeFarFromTheOriginIsSeenWholeAfterLoadAndAfterEveryViewAction) {
  const Qorn::VVector3 centre{1000, -500, 300};
  for (double size : {0.001, 1.0, 50000.0}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
    const auto context = scene.viewer->valuePool();
    io_test::WriteFile(Path("box.obj"), BoxObj(size, centre));
    Qorn::VLoader::LoadSuccess result;
    auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
    ASSERT_TRUE(loaded) << result.error;
    ASSERT_TRUE(Display(loaded));
    // Lets the new display settle before the first capture reads it.
    Qorn::VScheduler::runPending();

    auto first = Capture(scene.viewer);
    ExpectWholeAndSensible(*first, centre, RadiusAround(size));
    for (const char* action : {Qorn::CameraObject::kTopView, Qorn::CameraObject::kFrontView,
                               Qorn::CameraObject::kSideView, Qorn::CameraObject::kResetView}) {
      SCOPED_TRACE(action);
      // Each action is fired in the viewer's context, and the capture that follows must still
      // frame the data.
      Fire(scene.camera, action, context);
      auto frame = Capture(scene.viewer);
      ExpectWholeAndSensible(*frame, centre, RadiusAround(size));
    }
    Qorn::VScheduler::runPending();
    // Removes this size's objects so that the next size's frames contain only its own box.
    for (const auto& object : io_test::SceneObjects()) object->remove();
  }
}

TEST_F(FramingTest, EveryFormatShownByItsNaturalDisplayIsSeenWholeWithNoViewAction) {
  const Qorn::VVector3 centre{1000, -500, 300};
  for (const FormatCase& format : kFormats) {
    // The smallest and largest sizes are used, for every format.
    for (double size : {0.001, 50000.0}) {
      SCOPED_TRACE(std::string(format.file) + " of size " + std::to_string(size));
      const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
      io_test::WriteFile(Path(format.file), format.write(size, centre));
      Qorn::VLoader::LoadSuccess result;
      auto shown = Qorn::VLoader::Load(result, {Path(format.file)}, "");
      ASSERT_TRUE(shown) << result.error;
      // Each creator is applied to the previous one's result, so a volume turns into an
      // isosurface, and that isosurface into a shaded surface.
      for (const char* creator : format.chain) {
        shown = Display(shown, creator);
        ASSERT_TRUE(shown);
        Qorn::VScheduler::runPending();
      }
      auto frame = Capture(scene.viewer);
      ExpectWholeAndSensible(*frame, centre, RadiusAround(size));
      // Removal is followed by a scheduler run before the next case builds its scene.
      for (const auto& object : io_test::SceneObjects()) object->remove();
      Qorn::VScheduler::runPending();
    }
  }
}

TEST_F(FramingTest, NearAndFarWrittenByHandAreKept) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  const auto context = scene.viewer->valuePool();
  io_test::WriteFile(Path("box.obj"), BoxObj(2, {0, 0, 0}));
  Qorn::VLoader::LoadSuccess result;
  auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
  ASSERT_TRUE(loaded) << result.error;
  ASSERT_TRUE(Display(loaded));
  Qorn::VScheduler::runPending();
  // Before anything is written, the fitted far plane must differ from 100, the value written next.
  EXPECT_NE(Capture(scene.viewer)->view.farVal, 100) << "unset, the range is fitted";

  // Only far is written, yet near is expected to be exactly 0.01. The test therefore requires a
  // hand-written far to keep the whole range from being fitted.
  ASSERT_TRUE(scene.camera->getSlot(Qorn::CameraObject::kFar)->ownParameter()->setValueFromText("100", context));
  const auto frame = Capture(scene.viewer);
  EXPECT_EQ(frame->view.nearVal, 0.01);
  EXPECT_EQ(frame->view.farVal, 100) << "even a write of the default value counts";
}

TEST_F(FramingTest, ACameraPlacedByHandIsNotMovedByTheFirstData) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  const auto context = scene.viewer->valuePool();
  // The position is written before any data exists; the capture after loading must leave it there.
  ASSERT_TRUE(scene.camera->getSlot(Qorn::CameraObject::kPosition)->ownParameter()->setValueFromText("0 0 9", context));
  io_test::WriteFile(Path("box.obj"), BoxObj(1, {50, 0, 0}));
  Qorn::VLoader::LoadSuccess result;
  auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
  ASSERT_TRUE(loaded) << result.error;
  ASSERT_TRUE(Display(loaded));
  Qorn::VScheduler::runPending();
  // The grab is discarded. Only the render matters here, since a render is what frames the first
  // data.
  Capture(scene.viewer);
  EXPECT_EQ(scene.camera->readInput<Qorn::VVector3>(Qorn::CameraObject::kPosition, context), (Qorn::VVector3{0, 0, 9}));
}

// An onlooker's picture is the one a capture would give, yet the scene stays
// as it was: the camera is framed for that picture only, and the viewer's
// context gets no copies of the values it draws with.
TEST_F(FramingTest, AReadOnlyRenderShowsWhatARenderWouldAndChangesNothing) {
  const Qorn::DefaultScene scene = Qorn::BuildDefaultScene();
  const auto context = scene.viewer->valuePool();
  io_test::WriteFile(Path("box.obj"), BoxObj(1, {50, 0, 0}));
  Qorn::VLoader::LoadSuccess result;
  auto loaded = Qorn::VLoader::Load(result, {Path("box.obj")}, "");
  ASSERT_TRUE(loaded) << result.error;
  const auto surface = Display(loaded);
  ASSERT_TRUE(surface);
  Qorn::VScheduler::runPending();
  const auto colorOfSurface = surface->getSlot(Qorn::DisplayInputs::kColor)->ownParameter();
  // The whole scene as script text, for comparison after the read-only render.
  const std::string before = Qorn::io::SceneScript();

  // The read-only capture comes first, so the camera is still unmoved and the context has no local
  // color yet. The ordinary capture after it must change both.
  const auto watched = Capture(scene.viewer, true);
  EXPECT_EQ(Qorn::io::SceneScript(), before);
  EXPECT_TRUE(scene.camera->isUnmoved(context));
  EXPECT_FALSE(colorOfSurface->getLocalValue(context)) << "the context got a copy of its own";

  const auto captured = Capture(scene.viewer);
  EXPECT_FALSE(scene.camera->isUnmoved(context)) << "a render frames the first data for good";
  EXPECT_TRUE(colorOfSurface->getLocalValue(context)) << "a render gives the context its own copy";
  // Both pictures must match pixel for pixel: the read-only render frames the camera for its own
  // picture just as a render does.
  EXPECT_EQ(watched->color, captured->color);
  ExpectWholeAndSensible(*watched, {50, 0, 0}, RadiusAround(1));
}

}  // namespace
