/*
 * Runs real data through catalogue transforms, displays and viewers via the scheduler. Each test
 * creates a source, attaches children by identifier, runs the pending update step, and reads the
 * published snapshots back through Output. Nothing is computed before the update step, so every
 * read of an output follows VScheduler::runPending. Further tests check that changing a parameter
 * recomputes downstream, that outputs list as one-line summaries, that displays join and leave
 * every viewer, and that display settings are per viewer while the colormap is wired.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tesk/catalogue/display_modules.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/data/bounding_box.h"
#include "tesk/data/shared_data.h"
#include "tesk/render/viewer.h"
#include "tests/tesk/catalogue/catalogue_test_support.h"
#include "tests/tesk/data/data_mesh_checks.h"

namespace catalogue_test {
namespace {

using Qorn::data::SharedLineSet;
using Qorn::data::SharedScalarGrid;
using Qorn::data::SharedSliceImage;
using Qorn::data::SharedTriangleMesh;
using Qorn::data::testing::ClosedSurfaceFault;

// False for a mesh with no normals; otherwise every normal's length must lie within 1e-4 of one.
bool UnitNormals(const Qorn::data::TriangleMesh& mesh) {
  if (!mesh.hasNormals()) return false;
  for (const auto& n : mesh.normals)
    if (std::abs(Qorn::data::Length(n) - 1.0f) > 1e-4f) return false;
  return true;
}

// Each case pairs a source with a transform, names the output to watch, and supplies a check that
// may compare that output against the source's own output.
TEST_F(CatalogueTest, TransformsComputeRealDataOnTheUpdateStep) {
  struct {
    const char* source;
    const char* transform;
    const char* output;
    std::function<void(const Tessel::StrongPtr<Qorn::VObject>& source, const Tessel::StrongPtr<Qorn::VObject>& child)>
        check;
  } kCases[] = {
      {"Sources/GaussianBlobs", "Isosurface", "Mesh",
       [](auto&, auto& child) {
         const auto mesh = Output<SharedTriangleMesh>(child, "Mesh");
         ASSERT_TRUE(mesh);
         EXPECT_GT(mesh->triangles.size(), 500u);
         // An empty fault text means the surface passed the closed-surface check.
         EXPECT_EQ(ClosedSurfaceFault(*mesh), "");
         EXPECT_TRUE(UnitNormals(*mesh));
       }},
      {"Sources/GaussianBlobs", "LegacyIsosurface", "Mesh",
       [](auto&, auto& child) {
         const auto mesh = Output<SharedTriangleMesh>(child, "Mesh");
         ASSERT_TRUE(mesh);
         EXPECT_FALSE(mesh->triangles.empty());
         // The legacy variant must publish triangles without any normals, unlike Isosurface above.
         EXPECT_TRUE(mesh->normals.empty());
       }},
      {"Sources/DistanceField", "Slice", "Image",
       [](auto& source, auto& child) {
         const auto grid = Output<SharedScalarGrid>(source, "Grid");
         const auto image = Output<SharedSliceImage>(child, "Image");
         ASSERT_TRUE(grid && image);
         // The slice runs across Z, so the image is a single plane and keeps the grid's width in
         // x.
         EXPECT_EQ(image->axis, Qorn::data::Axis::Z);
         EXPECT_EQ(image->plane.nz, 1);
         EXPECT_EQ(image->plane.nx, grid->nx);
         // Position 0.5 of 48 planes lies half way between planes 23 and 24.
         const float expected = 0.5f * (grid->at(5, 7, 23) + grid->at(5, 7, 24));
         EXPECT_NEAR(image->plane.at(5, 7, 0), expected, 1e-5f);
       }},
      {"Sources/TorusMesh", "BoundingBox", "Box",
       [](auto&, auto& child) {
         const auto box = Output<SharedLineSet>(child, "Box");
         ASSERT_TRUE(box);
         // Twelve segments are the twelve edges of a box.
         ASSERT_EQ(box->segments.size(), 12u);
         const auto bounds = Qorn::data::BoundsOf(*box);
         EXPECT_NEAR(bounds.max.x, 0.95f, 1e-4f);  // major 0.7 + minor 0.25
         EXPECT_NEAR(bounds.max.z, 0.25f, 1e-4f);
       }},
      {"Sources/SphereMesh", "SmoothMesh", "Mesh",
       [](auto& source, auto& child) {
         const auto before = Output<SharedTriangleMesh>(source, "Mesh");
         const auto after = Output<SharedTriangleMesh>(child, "Mesh");
         ASSERT_TRUE(before && after);
         // Smoothing moves vertices but must keep the triangle list identical.
         EXPECT_EQ(after->triangles, before->triangles);
         EXPECT_LT(Qorn::data::Length(after->vertices[5]), Qorn::data::Length(before->vertices[5]))
             << "smoothing a convex shape pulls it inwards";
         EXPECT_TRUE(UnitNormals(*after));
       }},
      {"Sources/TorusMesh", "ComputeNormals", "Mesh",
       [](auto& source, auto& child) {
         const auto before = Output<SharedTriangleMesh>(source, "Mesh");
         const auto after = Output<SharedTriangleMesh>(child, "Mesh");
         ASSERT_TRUE(before && after);
         ASSERT_TRUE(UnitNormals(*after));
         // A dot product above 0.95 between unit normals keeps each recomputed normal within about
         // 18 degrees of the source's own.
         for (size_t v = 0; v < after->normals.size(); ++v)
           EXPECT_GT(Qorn::data::Dot(after->normals[v], before->normals[v]), 0.95f);
       }},
      {"Sources/SphereMesh", "NoisyMesh", "Mesh",
       [](auto& source, auto& child) {
         const auto before = Output<SharedTriangleMesh>(source, "Mesh");
         const auto after = Output<SharedTriangleMesh>(child, "Mesh");
         ASSERT_TRUE(before && after);
         // The noise must move at least one vertex but never change the connectivity.
         EXPECT_NE(after->vertices, before->vertices);
         EXPECT_EQ(after->triangles, before->triangles);
       }},
  };
  // Each case builds a fresh source, so the cases do not share state.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.transform);
    const auto source = Create(c.source);
    ASSERT_TRUE(source);
    const auto child = CreateChild(source, c.transform);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->BaseName(), c.transform);
    // The output reads as "no data" until the update step has run, which proves the computation
    // waits for the scheduler.
    EXPECT_EQ(child->getOutput(c.output)->getValueAsText({}), "no data") << "nothing is computed before the update step";
    // Scheduling with delay 0 and then running pending updates performs one full update step for
    // the child.
    Qorn::VScheduler::schedule(child, 0.0, {});
    Qorn::VScheduler::runPending();
    c.check(source, child);
  }
}

// Changes an isovalue and then a source resolution, checking that the mesh and the bounding box
// below it recompute, and finally checks that a null input empties both outputs.
TEST_F(CatalogueTest, ChangingAParameterRecomputesDownstream) {
  const auto blobs = Create("Sources/GaussianBlobs");
  const auto surface = CreateChild(blobs, "Isosurface");
  const auto box = CreateChild(surface, "BoundingBox");
  Qorn::VScheduler::schedule(surface, 0.0, {});
  Qorn::VScheduler::runPending();
  const auto first = Output<SharedTriangleMesh>(surface, "Mesh");
  const auto first_box = Qorn::data::BoundsOf(*Output<SharedLineSet>(box, "Box"));
  ASSERT_TRUE(first);

  // Setting the parameter schedules its own recompute, so only runPending follows, with no
  // explicit schedule.
  ASSERT_TRUE(surface->getSlot("Isovalue")->getParameter()->setValueFromText("0.2", {}));
  Qorn::VScheduler::runPending();
  const auto lower = Output<SharedTriangleMesh>(surface, "Mesh");
  const auto lower_box = Qorn::data::BoundsOf(*Output<SharedLineSet>(box, "Box"));
  ASSERT_TRUE(lower);
  // Comparing the pointers shows a new snapshot replaced the old one rather than the old one being
  // edited in place.
  EXPECT_NE(lower, first) << "a new snapshot was published";
  EXPECT_GT(lower_box.size().x, first_box.size().x) << "a lower level encloses more of each blob";

  // A coarser grid of 16 must give fewer triangles than the finer mesh produced before.
  ASSERT_TRUE(blobs->getSlot("Resolution")->getParameter()->setValueFromText("16", {}));
  Qorn::VScheduler::runPending();
  EXPECT_LT(Output<SharedTriangleMesh>(surface, "Mesh")->triangles.size(), lower->triangles.size());

  // Fed nothing, a transform publishes "no data" rather than keeping stale output.
  surface->mkUniqueParameterInput("Field");
  ASSERT_TRUE(surface->getSlot("Field")->ownParameter()->notifyValueChange(
      Qorn::MakeValue<SharedScalarGrid>(nullptr), {}));
  Qorn::VScheduler::runPending();
  EXPECT_FALSE(Output<SharedTriangleMesh>(surface, "Mesh"));
  // The box downstream also empties, so the emptiness travels down the chain.
  EXPECT_FALSE(Output<SharedLineSet>(box, "Box"));
}

TEST_F(CatalogueTest, DataValuesListAsOneLineSummaries) {
  const auto sphere = Create("Sources/SphereMesh");
  ASSERT_TRUE(sphere->getSlot("Segments")->getParameter()->setValueFromText("8", {}));
  const auto box = CreateChild(sphere, "BoundingBox");
  EXPECT_EQ(box->getOutput("Box")->getValueAsText({}), "no data");
  Qorn::VScheduler::runPending();
  // The summary is built from the mesh after the update step, so its counts follow the Segments
  // value set above.
  EXPECT_EQ(sphere->getOutput("Mesh")->getValueAsText({}), "TriangleMesh: 26 vertices, 48 triangles, with normals");
  EXPECT_EQ(box->getOutput("Box")->getValueAsText({}), "LineSet: 12 segments");
  // A data output is read-only as text: parsing a summary back is refused.
  EXPECT_FALSE(box->getOutput("Box")->setValueFromText("LineSet: 3 segments", {}));
}

TEST_F(CatalogueTest, DisplayModulesJoinEveryViewerAndLeaveWhenRemoved) {
  const auto first = Tessel::DynamicCast<Qorn::Viewer>(Create("Scene/Viewer", "Left"));
  const auto second = Tessel::DynamicCast<Qorn::Viewer>(Create("Scene/Viewer", "Right"));
  ASSERT_TRUE(first && second);
  // Walks the viewer's scene-object selection and reports whether the object appears in it.
  auto shown = [](const Tessel::StrongPtr<Qorn::Viewer>& viewer, const Tessel::StrongPtr<Qorn::VObject>& object) {
    bool found = false;
    viewer->readInput<Qorn::VSceneObjects>(Qorn::Viewer::kSceneObjectsInput, {})
        .selection.iterate([&](int, const Tessel::StrongPtr<Qorn::VObject>& entry) {
          found = found || entry == object;
          return true;
        });
    return found;
  };

  const auto display = CreateChild(Create("Sources/TorusMesh"), "ShadedSurface");
  ASSERT_TRUE(display);
  // No explicit attach was made, so creating the display alone must put it into both viewers.
  EXPECT_TRUE(shown(first, display));
  EXPECT_TRUE(shown(second, display));

  EXPECT_TRUE(display->remove());
  EXPECT_FALSE(shown(first, display));
  EXPECT_FALSE(shown(second, display));
}

TEST_F(CatalogueTest, DisplaySettingsArePerViewerAndTheColormapWires) {
  const auto points = CreateChild(Create("Sources/RandomPoints"), "Points");
  ASSERT_TRUE(points);
  // These four settings are scoped to a context, so each viewer can hold its own values, while the
  // colormap input is shared by all.
  for (const char* input : {Qorn::DisplayInputs::kColor, Qorn::DisplayInputs::kOpacity,
                            Qorn::DisplayInputs::kPointSize, Qorn::DisplayInputs::kUseScalars}) {
    EXPECT_TRUE(points->getSlot(input)->ownParameter()->isContextScoped()) << input;
  }
  EXPECT_FALSE(points->getSlot(Qorn::DisplayInputs::kColormap)->ownParameter()->isContextScoped());

  const auto colormap = Create("Scene/Colormap");
  ASSERT_TRUE(colormap->getSlot("Name")->getParameter()->setValueFromText("grey", {}));
  // The attach result is tested with IsAccepted, so a refused connection fails here rather than
  // later.
  EXPECT_TRUE(Qorn::VSlotContainer::IsAccepted(
      points->attach(Qorn::DisplayInputs::kColormap, colormap, Qorn::ColormapObject::kOutput)));
  Qorn::VScheduler::runPending();
  const auto map = points->readInput<Qorn::data::SharedColormap>(Qorn::DisplayInputs::kColormap, {});
  ASSERT_TRUE(map);
  // The grey map ends in white at 1.
  EXPECT_EQ(map->at(1.0f), (Qorn::data::Color{1, 1, 1, 1}));

  ASSERT_TRUE(colormap->getSlot("Reverse")->getParameter()->setValueFromText("on", {}));
  Qorn::VScheduler::runPending();
  const auto reversed = points->readInput<Qorn::data::SharedColormap>(Qorn::DisplayInputs::kColormap, {});
  EXPECT_EQ(reversed->at(1.0f), (Qorn::data::Color{0, 0, 0, 1}));
  // Reversal maps position x to 1 - x, so 0.25 in the reversed map equals 0.75 in the original.
  EXPECT_EQ(reversed->at(0.25f), map->at(0.75f));
}

}  // namespace
}  // namespace catalogue_test
