/*
 * Tests the data-array layer shared by grids and meshes: how arrays are offered as scalar choices,
 * how a chosen one becomes a grid's active scalar, the shape checks of IsWellFormed, blending and
 * picking of tuples, isosurfaces carrying point arrays, and resampling of rectilinear and
 * curvilinear grids onto a uniform lattice. MakeArray copies a vector into a SampleArray of the
 * element's own type. FieldGrid builds an n-cubed grid whose point arrays have values known from
 * each sample's position, so results can be checked against positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tesk/data/array_choice.h"
#include "tesk/data/data_array.h"
#include "tesk/data/grid_resampling.h"
#include "tesk/data/isosurface.h"
#include "tesk/data/scalar_grid.h"

namespace {

using Qorn::data::DataArray;
using Qorn::data::SampleArray;
using Qorn::data::SampleType;
using Qorn::data::ScalarGrid;
using Qorn::data::SharedDataArray;
using Qorn::data::Vec3;

template <class T>
SharedDataArray MakeArray(std::string name, int components, const std::vector<T>& values) {
  // The sample count is the number of values, not of tuples: a 3-component array of 24 floats
  // holds 8 tuples.
  DataArray array{std::move(name), components, SampleArray(Qorn::data::SampleTypeOf<T>(), values.size())};
  std::copy(values.begin(), values.end(), array.values.as<T>().begin());
  return std::make_shared<const DataArray>(std::move(array));
}

// A grid of n^3 samples at unit spacing from the origin, its active scalar f and
// a vector array "wind" = (x, y, z) and an int16 scalar "label" = x.
template <class Field>
std::shared_ptr<const ScalarGrid> FieldGrid(int n, Field f) {
  ScalarGrid grid;
  grid.resize(n, n, n);
  grid.scalarName = "density";
  std::vector<float> wind;
  std::vector<std::int16_t> label;
  // i varies fastest, and wind and label are appended in this same order, so their tuple t belongs
  // to the t-th sample visited.
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        grid.at(i, j, k) = f(Vec3{float(i), float(j), float(k)});
        wind.insert(wind.end(), {float(i), float(j), float(k)});
        // label holds the whole-number x, so it can be compared with rounded positions later.
        label.push_back(static_cast<std::int16_t>(i));
      }
  grid.arrays.points = {MakeArray("wind", 3, wind), MakeArray("label", 1, label)};
  return std::make_shared<const ScalarGrid>(std::move(grid));
}

TEST(DataArrays, ScalarChoicesNameEveryScalarAndEachComponent) {
  const std::vector<SharedDataArray> arrays = {
      MakeArray<float>("p", 1, {1, 2}), MakeArray<float>("uv", 2, {1, 2, 3, 4}),
      MakeArray<float>("rgba", 4, {1, 2, 3, 4}), MakeArray<float>("stress", 9, std::vector<float>(9, 1.0f)),
      MakeArray<float>("six", 6, std::vector<float>(6, 1.0f))};
  // A one-component array is offered by its name alone; wider arrays add a Magnitude entry and
  // then one entry per component, named X to W for 2 to 4 components, XX to ZZ for 9, and by index
  // otherwise, as six shows.
  const std::vector<std::string> expected = {
      "p",           "uv (Magnitude)", "uv (X)",      "uv (Y)",      "rgba (Magnitude)", "rgba (X)",
      "rgba (Y)",    "rgba (Z)",       "rgba (W)",    "stress (Magnitude)", "stress (XX)", "stress (XY)",
      "stress (XZ)", "stress (YX)",    "stress (YY)", "stress (YZ)", "stress (ZX)",      "stress (ZY)",
      "stress (ZZ)", "six (Magnitude)", "six (0)",    "six (1)",     "six (2)",          "six (3)",
      "six (4)",     "six (5)"};
  EXPECT_EQ(Qorn::data::ScalarChoices(arrays), expected);
  for (const std::string& choice : expected) EXPECT_TRUE(Qorn::data::FindScalarChoice(arrays, choice)) << choice;
  // uv has only two components, so it has no Z entry, and its bare name is not a choice.
  EXPECT_FALSE(Qorn::data::FindScalarChoice(arrays, "uv (Z)"));
  EXPECT_FALSE(Qorn::data::FindScalarChoice(arrays, "uv"));
}

TEST(DataArrays, AGridOffersItsActiveScalarFirst) {
  const auto grid = FieldGrid(2, [](Vec3 p) { return p.x; });
  // The grid's own scalar, named by scalarName, comes before its point arrays.
  EXPECT_EQ(Qorn::data::ScalarChoices(*grid),
            (std::vector<std::string>{"density", "wind (Magnitude)", "wind (X)", "wind (Y)", "wind (Z)", "label"}));
  ScalarGrid unnamed;
  unnamed.resize(2, 2, 2);
  // The single scalar of a grid with no scalarName is offered as Scalars.
  EXPECT_EQ(Qorn::data::ScalarChoices(unnamed), std::vector<std::string>{"Scalars"});
}

TEST(DataArrays, WithActiveScalarPicksTheChosenField) {
  const auto grid = FieldGrid(3, [](Vec3 p) { return 10.0f * p.z; });
  // Asking for the current active scalar, or for none, returns the same grid object, while an
  // unknown name gives null.
  EXPECT_EQ(Qorn::data::WithActiveScalar(grid, "density"), grid);
  EXPECT_EQ(Qorn::data::WithActiveScalar(grid, ""), grid);
  EXPECT_EQ(Qorn::data::WithActiveScalar(grid, "pressure"), nullptr);

  const auto y = Qorn::data::WithActiveScalar(grid, "wind (Y)");
  ASSERT_TRUE(y);
  EXPECT_EQ(y->type(), SampleType::kFloat);
  // wind (Y) at sample (1, 2, 0) is its j, which is 2.
  EXPECT_EQ(y->value(1, 2, 0), 2.0f);
  const auto label = Qorn::data::WithActiveScalar(grid, "label");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->type(), SampleType::kInt16) << "a scalar array keeps its own type";
  // label at (2, 0, 1) is its i, which is 2, read from the int16 samples.
  EXPECT_EQ(label->value(2, 0, 1), 2.0f);
  const auto speed = Qorn::data::WithActiveScalar(grid, "wind (Magnitude)");
  ASSERT_TRUE(speed);
  // The magnitude of wind at (1, 2, 2) is sqrt(1 + 4 + 4) = 3.
  EXPECT_FLOAT_EQ(speed->value(1, 2, 2), 3.0f);
  // The former active scalar rides along as an array, so nothing is lost downstream.
  const DataArray* density = speed->arrays.findPoint("density");
  ASSERT_TRUE(density);
  // density was 10 z, so at z = 2 it holds 20.
  EXPECT_EQ(density->value(grid->index(1, 1, 2)), 20.0f);
  EXPECT_TRUE(Qorn::data::IsWellFormed(*speed));
}

TEST(DataArrays, ArraysThatDoNotFitMakeADatasetIllFormed) {
  auto grid = std::make_shared<ScalarGrid>(*FieldGrid(2, [](Vec3) { return 0.0f; }));
  EXPECT_TRUE(Qorn::data::IsWellFormed(*grid));
  // A 2-cubed grid has 8 points, so a point array of 3 tuples does not fit.
  grid->arrays.points.push_back(MakeArray<float>("short", 1, {1, 2, 3}));
  EXPECT_FALSE(Qorn::data::IsWellFormed(*grid));
  grid->arrays.points.pop_back();
  grid->arrays.cells.push_back(MakeArray<float>("cell", 1, {1}));
  EXPECT_TRUE(Qorn::data::IsWellFormed(*grid)) << "a 2^3 grid has one cell";
  // A grid of vectors alone has no active scalar but is still data.
  ScalarGrid vectors;
  // The sizes are set directly with no scalar samples; the vector array of 24 values gives the 8
  // tuples the points need.
  vectors.nx = vectors.ny = vectors.nz = 2;
  vectors.arrays.points.push_back(MakeArray<float>("v", 3, std::vector<float>(24, 1.0f)));
  EXPECT_TRUE(Qorn::data::IsWellFormed(vectors));
  EXPECT_TRUE(Qorn::data::ScalarChoices(vectors).front() == "v (Magnitude)");
}

TEST(DataArrays, BlendedTuplesKeepTheirTypeAndRoundIntegers) {
  const std::vector<SharedDataArray> arrays = {MakeArray<std::uint8_t>("u", 1, {10, 20}),
                                               MakeArray<double>("d", 2, {0, 1, 10, 3})};
  // Each entry {a, b, t} makes the tuple a + t (b - a): for u, 10 + 0.26 × 10 = 12.6, which the
  // uint8 array rounds to 13; for d's second component, 1 + 0.26 × 2 = 1.52.
  const auto blended = Qorn::data::BlendTuples(arrays, {{0, 1, 0.26f}, {1, 1, 0.5f}});
  ASSERT_EQ(blended.size(), 2u);
  EXPECT_EQ(blended[0]->values.type(), SampleType::kUint8);
  EXPECT_EQ(blended[0]->value(0), 13.0f);  // 12.6 rounds to 13
  EXPECT_EQ(blended[0]->value(1), 20.0f);
  EXPECT_NEAR(blended[1]->value(0, 0), 2.6, 1e-6);
  EXPECT_NEAR(blended[1]->value(0, 1), 1.52, 1e-6);
  // Tuples are copied by index and may repeat: picking 1, 1, 0 from d gives (10, 3), (10, 3), (0,
  // 1).
  const auto picked = Qorn::data::PickTuples(arrays, {1, 1, 0});
  EXPECT_EQ(picked[1]->tuples(), 3u);
  EXPECT_EQ(picked[1]->value(2, 1), 1.0f);
  EXPECT_EQ(picked[1]->value(0, 0), 10.0f);
}

TEST(DataArrays, AnIsosurfaceCarriesTheGridsArraysToItsVertices) {
  // The surface z = 1.5 of f = z: every vertex's "wind" is its own position.
  const auto grid = FieldGrid(4, [](Vec3 p) { return p.z; });
  // Every vertex lies at z = 1.5, between two layers of samples, so its interpolated wind equals
  // its own position.
  const auto mesh = Qorn::data::Isosurface(*grid, 1.5f);
  ASSERT_FALSE(mesh.vertices.empty());
  const DataArray* wind = mesh.arrays.findPoint("wind");
  const DataArray* label = mesh.arrays.findPoint("label");
  ASSERT_TRUE(wind && label);
  ASSERT_EQ(wind->tuples(), mesh.vertices.size());
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(wind->value(v, c), mesh.vertices[v][c], 1e-5) << v;
    // The vertices sit on grid edges along z, so x is a whole number and label interpolates
    // exactly to it.
    EXPECT_EQ(label->value(v), std::round(mesh.vertices[v].x)) << v;
  }
}

// A linear field is reproduced exactly by trilinear resampling, wherever the lattice falls.
float Linear(Vec3 p) { return p.x + 2.0f * p.y - 3.0f * p.z + 1.0f; }

TEST(DataArrays, ARectilinearGridIsResampledAtItsFinestSpacing) {
  ScalarGrid grid;
  grid.resize(4, 3, 2);
  // The smallest gap on each axis sets the uniform spacing (0.5 along x, 1 along y, 3 along z),
  // and the axis minima give the origin.
  grid.axes = {std::vector<float>{0.0f, 0.5f, 2.0f, 4.0f}, {1.0f, 2.0f, 4.0f}, {0.0f, 3.0f}};
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i) grid.at(i, j, k) = Linear(grid.positionOf(i, j, k));
  ASSERT_TRUE(Qorn::data::IsWellFormed(grid));
  const auto uniform = Qorn::data::UniformGridOf(std::make_shared<const ScalarGrid>(grid));
  ASSERT_TRUE(uniform && uniform->isUniform());
  EXPECT_EQ(uniform->nx, 9);  // 4 / 0.5 + 1
  EXPECT_EQ(uniform->ny, 4);  // 3 / 1 + 1
  EXPECT_EQ(uniform->nz, 2);
  EXPECT_EQ(uniform->origin, (Vec3{0.0f, 1.0f, 0.0f}));
  for (int k = 0; k < uniform->nz; ++k)
    for (int j = 0; j < uniform->ny; ++j)
      for (int i = 0; i < uniform->nx; ++i)
        EXPECT_NEAR(uniform->value(i, j, k), Linear(uniform->positionOf(i, j, k)), 1e-4) << i << j << k;
}

TEST(DataArrays, ACurvilinearGridIsResampledInsideItsCellsOnly) {
  // A sheared lattice: x leans with z, so the lattice over its bounds has corners no cell covers.
  ScalarGrid grid;
  grid.resize(3, 3, 3);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) grid.points.push_back(Vec3{i + 0.5f * k, float(j), float(k)});
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) grid.at(i, j, k) = Linear(grid.positionOf(i, j, k));
  ASSERT_TRUE(Qorn::data::IsWellFormed(grid));
  const auto uniform = Qorn::data::UniformGridOf(std::make_shared<const ScalarGrid>(grid));
  ASSERT_TRUE(uniform && uniform->isUniform());
  int inside = 0, outside = 0;
  for (int k = 0; k < uniform->nz; ++k)
    for (int j = 0; j < uniform->ny; ++j)
      for (int i = 0; i < uniform->nx; ++i) {
        const Vec3 p = uniform->positionOf(i, j, k);
        // A lattice point is covered when its x lies between the sheared left and right faces at
        // its z, within a small tolerance.
        const bool covered = p.x >= 0.5f * p.z - 1e-4f && p.x <= 2.0f + 0.5f * p.z + 1e-4f;
        if (covered) {
          ++inside;
          EXPECT_NEAR(uniform->value(i, j, k), Linear(p), 1e-3) << p.x << " " << p.y << " " << p.z;
        } else {
          ++outside;
          // Lattice points outside every cell hold NaN rather than an extrapolated value.
          EXPECT_TRUE(std::isnan(uniform->value(i, j, k))) << p.x << " " << p.y << " " << p.z;
        }
      }
  // Both counts must be nonzero, so both branches were exercised.
  EXPECT_GT(inside, 0);
  EXPECT_GT(outside, 0);
}

}  // namespace
