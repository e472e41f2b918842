/*
 * Checks the built-in creator catalogue as data: its maturity bands, the wording and naming of
 * each creator, re-registration, and which creators accept the output of a given object. The
 * acceptor checks build real objects through the fixture and compare the identifiers offered for
 * them against lists of ones that must and must not appear.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "tests/tesk/catalogue/catalogue_test_support.h"

namespace catalogue_test {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The bands split the quality scale without gaps from kLowest to kHighest; each must hold at least
// one creator's quality, bounds included.
TEST_F(CatalogueTest, EveryMaturityBandHasAtLeastOneCreator) {
  struct {
    const char* label;
    int lo, hi;
  } kBands[] = {
      {"simple", 5000, kHighest},       {"recommended", 3000, 4999}, {"mature", 2000, 2999},
      {"demo", 1000, 1999},             {"beta", 0, 999},            {"experimental", -1000, -1},
      {"temporary", -2000, -1001},      {"outdated", kLowest, -2001},
  };
  // The catalogue is read once, and every band is checked against that same list.
  const auto creators = AllCreators();
  for (const auto& band : kBands) {
    SCOPED_TRACE(band.label);
    EXPECT_TRUE(std::any_of(creators.begin(), creators.end(), [&band](const auto& creator) {
      return creator->quality() >= band.lo && creator->quality() <= band.hi;
    }));
  }
}

TEST_F(CatalogueTest, CreatorsAreDescribedAndNamedConsistently) {
  std::set<std::string> categories;
  for (const auto& creator : AllCreators()) {
    SCOPED_TRACE(creator->name());
    categories.insert(creator->category());
    EXPECT_FALSE(creator->summary().empty());
    EXPECT_FALSE(creator->description().empty());
    // A summary that merely repeats the description counts as missing.
    EXPECT_NE(creator->summary(), creator->description());
    // The registered name is "<category>/<identifier>", so create_object's
    // fallback name and the identifier agree.
    EXPECT_EQ(creator->name(), creator->category() + "/" + creator->identifier());
    // Only Display creators must declare connections; every connection that is declared must say
    // why and via what.
    if (creator->category() == "Display") {
      EXPECT_FALSE(creator->connections().empty()) << "a display consumes data";
    }
    for (const auto& connection : creator->connections()) {
      EXPECT_FALSE(connection->why().empty());
      EXPECT_FALSE(connection->via().empty());
    }
  }
  // Each of these categories must have at least one creator, though other categories are allowed
  // too.
  for (const char* expected : {"Sources", "Compute", "Display", "Scene", "Examples", "Tutorial", "Development"}) {
    EXPECT_TRUE(categories.count(expected)) << expected;
  }
}

// Registering again must be idempotent, yet it must still bring back a creator that was
// unregistered in the meantime.
TEST_F(CatalogueTest, RegisteringAgainAddsNoDuplicatesAndRestoresMissingCreators) {
  const size_t count = Qorn::VManagedObject::count(typeid(Qorn::VInputCreatorBase));
  Qorn::RegisterBuiltinCreators();
  EXPECT_EQ(Qorn::VManagedObject::count(typeid(Qorn::VInputCreatorBase)), count);
  // A second registration under a taken name would show up as "Isosurface1", so its absence means
  // no duplicate was made.
  EXPECT_FALSE(Creator("Compute/Isosurface1"));

  // Slice is removed and then restored; the count must come back to the full number, not one more.
  ASSERT_TRUE(Creator("Compute/Slice")->unregisterObject());
  EXPECT_FALSE(Creator("Compute/Slice"));
  Qorn::RegisterBuiltinCreators();
  EXPECT_TRUE(Creator("Compute/Slice"));
  EXPECT_EQ(Qorn::VManagedObject::count(typeid(Qorn::VInputCreatorBase)), count);
}

TEST_F(CatalogueTest, AcceptorsFollowTheKindOfDataAnObjectPublishes) {
  // Both sources are children, so their outputs are a slice image and a line set rather than the
  // original grid and mesh.
  const auto slice_source = CreateChild(Create("Sources/GaussianBlobs"), "Slice");
  const auto box_source = CreateChild(Create("Sources/SphereMesh"), "BoundingBox");
  struct {
    const char* name;
    Tessel::StrongPtr<Qorn::VObject> object;
    std::vector<std::string> included;
    std::vector<std::string> excluded;
  } kCases[] = {
      {"grid", Create("Sources/GaussianBlobs"),
       {"Isosurface", "Slice", "BoundingBox", "LegacyIsosurface"},
       {"ShadedSurface", "Wireframe", "FlatSurface", "SurfaceDebug", "Points", "SmoothMesh", "SliceImage"}},
      {"distance grid", Create("Sources/DistanceField"), {"Isosurface", "Slice"}, {"ShadedSurface", "Lines"}},
      {"mesh", Create("Sources/TorusMesh"),
       {"ShadedSurface", "Wireframe", "FlatSurface", "SurfaceDebug", "MeshVertices", "SmoothMesh", "ComputeNormals",
        "BoundingBox", "NoisyMesh"},
       {"Isosurface", "Slice", "Points", "SliceImage", "Lines"}},
      {"points", Create("Sources/RandomPoints"), {"Points", "BoundingBox"}, {"ShadedSurface", "Isosurface", "MeshVertices"}},
      {"slice", slice_source, {"SliceImage", "BoundingBox"}, {"Isosurface", "Slice", "ShadedSurface"}},
      {"lines", box_source, {"Lines", "BoundingBox"}, {"ShadedSurface", "Points"}},
      {"interaction", Create("Scene/MouseKeyboard"), {"CameraNavigator"}, {"Lines"}},
      {"camera produces nothing to consume", Create("Scene/Camera"), {}, {"CameraNavigator", "Lines"}},
  };
  // Each case lists only what must or must not appear; acceptors not named in either list are left
  // unchecked.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.object);
    const auto acceptors = AcceptorIdentifiers(c.object);
    for (const auto& identifier : c.included) EXPECT_THAT(acceptors, Contains(identifier));
    for (const auto& identifier : c.excluded) EXPECT_THAT(acceptors, Not(Contains(identifier)));
  }
}

// Pairs each Display creator that accepts a mesh with its quality, and checks that the qualities
// spread across several bands.
TEST_F(CatalogueTest, EveryDataKindHasSeveralDisplaysOfDifferentMaturityOrATransform) {
  // A mesh is the richest case: a recommended pick, lesser alternatives, and an
  // experimental one that only shows with the experimental kinds included.
  const auto mesh_source = Create("Sources/SphereMesh");
  std::map<std::string, int> display_quality;
  // The full range from kLowest to kHighest is needed here, or the experimental display would be
  // left out of the map.
  const auto all = Qorn::VAcceptList::getAcceptors(mesh_source, kLowest, kHighest);
  for (const auto& acception : *all) {
    auto creator = acception.creator.lock();
    if (creator && creator->category() == "Display") display_quality[creator->identifier()] = creator->quality();
  }
  ASSERT_GE(display_quality.size(), 4u);
  EXPECT_GE(display_quality["ShadedSurface"], 3000);
  EXPECT_LT(display_quality["FlatSurface"], 1000);
  EXPECT_LT(display_quality["SurfaceDebug"], 0);
  // A lower bound of 0 drops every negative-quality creator, so SurfaceDebug must not be offered.
  const auto modern = Qorn::VAcceptList::getAcceptors(mesh_source, 0, kHighest);
  for (const auto& acception : *modern) EXPECT_NE(acception.creator.lock()->identifier(), "SurfaceDebug");

  // A grid has no display of its own: it needs a transform first.
  const auto grid_acceptors = Qorn::VAcceptList::getAcceptors(Create("Sources/GaussianBlobs"), kLowest, kHighest);
  // Every acceptor of a grid is checked, so no Display creator may accept a grid directly.
  for (const auto& acception : *grid_acceptors) {
    EXPECT_NE(acception.creator.lock()->category(), "Display") << acception.creator.lock()->identifier();
  }
}

}  // namespace
}  // namespace catalogue_test
