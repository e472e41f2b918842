#pragma once

#include "tesk/catalogue/computed_object.h"
#include "tesk/data/shared_data.h"
#include "tesk/values/parameter.h"

namespace Qorn {

// Objects that make data from their parameters alone. Each publishes its
// result on its one output whenever a parameter changes.

// A cube grid holding the sum of three Gaussian blobs.
class GaussianBlobsSource : public ComputedObject {
 public:
  static constexpr const char* kOutput = "Grid";
  GaussianBlobsSource();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedScalarGrid>> grid_;
};

// A cube grid holding the distance to a ring in the z = 0 plane.
class DistanceFieldSource : public ComputedObject {
 public:
  static constexpr const char* kOutput = "Grid";
  DistanceFieldSource();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedScalarGrid>> grid_;
};

class SphereMeshSource : public ComputedObject {
 public:
  static constexpr const char* kOutput = "Mesh";
  SphereMeshSource();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedTriangleMesh>> mesh_;
};

class TorusMeshSource : public ComputedObject {
 public:
  static constexpr const char* kOutput = "Mesh";
  TorusMeshSource();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedTriangleMesh>> mesh_;
};

class RandomPointsSource : public ComputedObject {
 public:
  static constexpr const char* kOutput = "Points";
  RandomPointsSource();
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<data::SharedPointCloud>> points_;
};

}  // namespace Qorn
