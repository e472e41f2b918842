#pragma once

#include "tesk/catalogue/computed_object.h"
#include "tesk/data/shared_data.h"
#include "tesk/values/enum_value.h"
#include "tesk/values/parameter.h"

namespace Qorn {

// Objects that compute new data from the data fed into them. Unfed, or fed
// nothing yet, they publish an empty pointer ("no data").

// The surface where a grid's field crosses the isovalue, with normals from
// the field's gradient (or without normals, for scenes saved by older
// versions that relied on flat shading).
class IsosurfaceTransform : public ComputedObject {
 public:
  static constexpr const char* kInput = "Field";
  static constexpr const char* kOutput = "Mesh";
  static constexpr const char* kIsovalue = "Isovalue";
  static constexpr const char* kAppliedIsovalue = "AppliedIsovalue";
  explicit IsosurfaceTransform(bool withNormals = true);
  // Computes without the scene lock, on the inputs read when it starts.
  UpdateComputation prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  const bool withNormals_;
  Tessel::StrongPtr<VValueParameter<double>> isovalue_;
  Tessel::StrongPtr<VValueParameter<VEnum>> array_;
  Tessel::StrongPtr<VValueParameter<data::SharedTriangleMesh>> mesh_;
  Tessel::StrongPtr<VValueParameter<double>> appliedIsovalue_;
};

// One plane of a grid as an image.
class SliceTransform : public ComputedObject {
 public:
  static constexpr const char* kInput = "Field";
  static constexpr const char* kOutput = "Image";
  SliceTransform();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<VEnum>> array_;
  Tessel::StrongPtr<VValueParameter<data::SharedSliceImage>> image_;
};

// The outline of the box around whatever is fed into any of its inputs.
class BoundingBoxTransform : public ComputedObject {
 public:
  static constexpr const char* kMeshInput = "Mesh";
  static constexpr const char* kPointsInput = "Points";
  static constexpr const char* kGridInput = "Grid";
  static constexpr const char* kLinesInput = "Lines";
  static constexpr const char* kImageInput = "Image";
  static constexpr const char* kOutput = "Box";
  BoundingBoxTransform();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedLineSet>> box_;
};

// Mesh in, mesh out: Laplacian smoothing, recomputed normals, or (for
// testing the others) deterministic noise along the normals.
class MeshFilterTransform : public ComputedObject {
 public:
  enum class Filter { kSmooth, kComputeNormals, kAddNoise };
  static constexpr const char* kInput = "Mesh";
  static constexpr const char* kOutput = "Mesh";
  explicit MeshFilterTransform(Filter filter);
  // Computes without the scene lock, on the inputs read when it starts.
  UpdateComputation prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  const Filter filter_;
  Tessel::StrongPtr<VValueParameter<data::SharedTriangleMesh>> mesh_;
};

}  // namespace Qorn
