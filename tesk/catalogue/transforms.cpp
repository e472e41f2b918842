/*
 * Implements the geometry transforms: isosurface extraction, axis slicing, bounding boxes and mesh
 * filters for smoothing, normals and seeded noise. The isosurface and mesh filters split their
 * work: prepareUpdate reads every input and captures the values, then returns a computation that
 * does the heavy work from those copies and returns a commit that writes the outputs. Slicing and
 * bounding boxes compute directly in update. Each clears its output to null when its input is
 * missing or gives nothing usable.
 */
#include "tesk/catalogue/transforms.h"

#include <cstdint>
#include <optional>
#include <random>

#include "tesk/catalogue/array_input.h"
#include "tesk/data/array_choice.h"
#include "tesk/data/bounding_box.h"
#include "tesk/data/grid_resampling.h"
#include "tesk/data/isosurface.h"
#include "tesk/data/mesh_normals.h"
#include "tesk/data/mesh_smoothing.h"
#include "tesk/data/otsu_threshold.h"
#include "tesk/data/slice.h"
#include "tesk/values/enum_value.h"

namespace Qorn {

namespace {

constexpr const char* kArrayHelp =
    "The field to read: one of the input's arrays, a vector's magnitude or one of its components; the input's "
    "active scalar until chosen";

// Moves every vertex along its normal by up to amount, the same for the same seed.
data::TriangleMesh AddNoise(data::TriangleMesh mesh, double amount, int seed) {
  // Noise moves vertices along their normals, so those are computed first when missing.
  if (!mesh.hasNormals()) data::ComputeVertexNormals(mesh);
  if (!mesh.hasNormals()) return mesh;  // not well formed: left as it came
  std::mt19937 engine(static_cast<std::uint32_t>(seed));
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    // The top 24 bits of the engine's 32-bit output scaled by 2^-24 give an exactly representable
    // float in [0, 1); 2u - 1 maps it to [-1, 1), so each vertex moves between -amount and just
    // under +amount.
    const float unit = static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f);
    mesh.vertices[v] += mesh.normals[v] * static_cast<float>((2.0f * unit - 1.0f) * amount);
  }
  // The displacement changed the surface, so its normals are computed again.
  data::ComputeVertexNormals(mesh);
  return mesh;
}

}  // namespace

IsosurfaceTransform::IsosurfaceTransform(bool withNormals) : withNormals_(withNormals) {
  addInput<data::SharedScalarGrid>(kInput, nullptr, {.help = "The grid whose field is contoured"});
  // Geometry is computed once for the whole scene, so the level is one value
  // for every viewer, not a per-viewer setting.
  isovalue_ = addInput<double>(
      kIsovalue, 0.5,
      {.help = "The field value the surface passes through; samples above it are inside. Until it is set, the "
               "level is computed from the field's values (Otsu's threshold, which separates tissue from "
               "background in scans); AppliedIsovalue shows the level in use"});
  // Marks the level as derived until written; prepareUpdate checks whether it has been.
  isovalue_->properties().setValue(kDerivedUntilSet, MakeValue(true));
  array_ = addInput<VEnum>(kArrayInput, VEnum(), {.help = kArrayHelp});
  mesh_ = addOutput<data::SharedTriangleMesh>(kOutput, nullptr, {.help = "The surface as triangles"});
  appliedIsovalue_ = addOutput<double>(kAppliedIsovalue, 0.5, {.help = "The level the surface was made at"});
}

UpdateComputation IsosurfaceTransform::prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  const auto input = readInput<data::SharedScalarGrid>(kInput, context);
  // With no grid the mesh is cleared and an empty computation is returned.
  if (!input) {
    mesh_->setValue(nullptr, context);
    return {};
  }
  // The array choice is refreshed here and captured by value for the computation.
  const std::string choice = OfferArrayChoices(*array_, data::ScalarChoices(*input), context);
  // A level nobody chose follows the data: a constant suits one range of
  // values only, and scans come in many.
  const auto slot = getSlot(kIsovalue);
  // A level counts as chosen when the slot is wired or a value was written in this context;
  // otherwise the computation derives it with Otsu's threshold.
  const bool chosen = slot->isFed() || !isovalue_->isUnwritten(context);
  const std::optional<double> chosenLevel =
      chosen ? std::optional<double>(readInput<double>(kIsovalue, context)) : std::nullopt;
  // self keeps the object alive while the computation and commit run after this call returns.
  const Tessel::StrongPtr<IsosurfaceTransform> self(this);
  return [self, input, choice, chosenLevel, context]() -> UpdateCommit {
    // The chosen field is made active and the grid passed through UniformGridOf; a null result
    // clears the mesh.
    const data::SharedScalarGrid grid = data::UniformGridOf(data::WithActiveScalar(input, choice));
    if (!grid) return [self, context] { self->mesh_->setValue(nullptr, context); };
    const double level = chosenLevel ? *chosenLevel : double{data::OtsuThreshold(*grid)};
    data::TriangleMesh mesh = data::Isosurface(*grid, static_cast<float>(level));
    // Without normals requested, any the isosurface produced are dropped.
    if (!self->withNormals_) mesh.normals.clear();
    auto surface = data::Share(std::move(mesh));
    return [self, level, surface, context] {
      // AppliedIsovalue reports the level actually used, whether chosen or computed.
      self->appliedIsovalue_->setValue(level, context);
      self->mesh_->setValue(surface, context);
    };
  };
}

SliceTransform::SliceTransform() {
  addInput<data::SharedScalarGrid>(kInput, nullptr, {.help = "The grid to cut"});
  addInput<VEnum>("Axis", VEnum({"X", "Y", "Z"}, 2), {.help = "The axis the slice plane is perpendicular to"});
  array_ = addInput<VEnum>(kArrayInput, VEnum(), {.help = kArrayHelp});
  addInput<double>("Position", 0.5,
                   {.help = "Where the plane lies along the axis: 0 at the grid's first plane, 1 at its last",
                    .min = 0,
                    .max = 1});
  image_ = addOutput<data::SharedSliceImage>(kOutput, nullptr, {.help = "The sampled plane, placed where it cuts"});
}

void SliceTransform::update(const Tessel::StrongPtr<ValuePool>& context) {
  const auto input = readInput<data::SharedScalarGrid>(kInput, context);
  // With no input the choice is empty and the grid null, so the image is cleared below.
  const std::string choice = input ? OfferArrayChoices(*array_, data::ScalarChoices(*input), context) : "";
  const auto grid = data::UniformGridOf(data::WithActiveScalar(input, choice));
  if (!grid || !data::IsWellFormed(*grid)) {
    image_->setValue(nullptr, context);
    return;
  }
  // The selected index of the X, Y, Z choice is cast straight to data::Axis.
  const auto axis = static_cast<data::Axis>(readInput<VEnum>("Axis", context).selected());
  const int a = static_cast<int>(axis);
  const double fraction = readInput<double>("Position", context);
  // The 0..1 fraction maps onto the grid's extent along the axis: origin 0, 11 samples, spacing
  // 0.5 and fraction 0.5 give 0 + 0.5 * 10 * 0.5 = 2.5.
  const float position =
      grid->origin[a] + static_cast<float>(fraction) * static_cast<float>(grid->count(a) - 1) * grid->spacing[a];
  image_->setValue(data::Share(data::SliceImage{axis, data::SliceAtPosition(*grid, axis, position)}), context);
}

BoundingBoxTransform::BoundingBoxTransform() {
  addInput<data::SharedTriangleMesh>(kMeshInput, nullptr, {.help = "A mesh to enclose"});
  addInput<data::SharedPointCloud>(kPointsInput, nullptr, {.help = "Points to enclose"});
  addInput<data::SharedScalarGrid>(kGridInput, nullptr, {.help = "A grid to enclose"});
  addInput<data::SharedLineSet>(kLinesInput, nullptr, {.help = "Lines to enclose"});
  addInput<data::SharedSliceImage>(kImageInput, nullptr, {.help = "A slice to enclose"});
  box_ = addOutput<data::SharedLineSet>(kOutput, nullptr, {.help = "The twelve edges of the enclosing box"});
}

void BoundingBoxTransform::update(const Tessel::StrongPtr<ValuePool>& context) {
  // Each wired input widens the box; unwired inputs are skipped.
  data::BoundingBox box;
  if (auto mesh = readInput<data::SharedTriangleMesh>(kMeshInput, context)) box.add(data::BoundsOf(*mesh));
  if (auto points = readInput<data::SharedPointCloud>(kPointsInput, context)) box.add(data::BoundsOf(*points));
  if (auto grid = readInput<data::SharedScalarGrid>(kGridInput, context)) box.add(data::BoundsOf(*grid));
  if (auto lines = readInput<data::SharedLineSet>(kLinesInput, context)) box.add(data::BoundsOf(*lines));
  if (auto image = readInput<data::SharedSliceImage>(kImageInput, context)) box.add(data::BoundsOf(image->plane));
  // An empty box gives a null output rather than an outline.
  box_->setValue(box.empty() ? nullptr : data::Share(data::BoxOutline(box)), context);
}

MeshFilterTransform::MeshFilterTransform(Filter filter) : filter_(filter) {
  addInput<data::SharedTriangleMesh>(kInput, nullptr, {.help = "The mesh to filter"});
  if (filter_ == Filter::kSmooth) {
    addInput<int>("Iterations", 10, {.help = "How many smoothing passes run", .min = 0, .max = 500});
    addInput<double>("Factor", 0.5,
                     {.help = "How far each pass moves a vertex towards its neighbours' average", .min = 0, .max = 1});
  } else if (filter_ == Filter::kAddNoise) {
    addInput<double>("Amount", 0.02, {.help = "Largest displacement along the normal", .min = 0, .max = 100});
    // The maximum is the largest int; AddNoise casts the seed to an unsigned 32-bit engine seed.
    addInput<int>("Seed", 1, {.help = "Same seed, same noise", .min = 0, .max = 2147483647});
  }
  mesh_ = addOutput<data::SharedTriangleMesh>(kOutput, nullptr, {.help = "The filtered mesh, with normals"});
}

UpdateComputation MeshFilterTransform::prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  const auto input = readInput<data::SharedTriangleMesh>(kInput, context);
  if (!input) {
    mesh_->setValue(nullptr, context);
    return {};
  }
  // Copies the filter and settings into locals so the [=] lambda captures values, not the object.
  const Filter filter = filter_;
  int iterations = 0, seed = 0;
  double factor = 0, amount = 0;
  if (filter == Filter::kSmooth) {
    iterations = readInput<int>("Iterations", context);
    factor = readInput<double>("Factor", context);
  } else if (filter == Filter::kAddNoise) {
    amount = readInput<double>("Amount", context);
    seed = readInput<int>("Seed", context);
  }
  const Tessel::StrongPtr<MeshFilterTransform> self(this);
  return [=]() -> UpdateCommit {
    // Works on a copy, so the shared input mesh stays unchanged.
    data::TriangleMesh mesh = *input;
    switch (filter) {
      case Filter::kSmooth:
        // Normals are ensured before smoothing, as the output promises a mesh with normals.
        if (!mesh.hasNormals()) data::ComputeVertexNormals(mesh);
        data::SmoothMesh(mesh, iterations, static_cast<float>(factor));
        break;
      case Filter::kComputeNormals:
        data::ComputeVertexNormals(mesh);
        break;
      case Filter::kAddNoise:
        // AddNoise takes the mesh by value, so it is moved in and the result moved back.
        mesh = AddNoise(std::move(mesh), amount, seed);
        break;
    }
    auto filtered = data::Share(std::move(mesh));
    return [self, filtered, context] { self->mesh_->setValue(filtered, context); };
  };
}

}  // namespace Qorn
