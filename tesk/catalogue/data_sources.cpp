/*
 * Builds the sample data the scene starts from. Each source declares its inputs, with defaults and
 * ranges, and one shared-data output in its constructor. Its update reads those inputs in the
 * given context, calls a generator, and stores the shared result in that output for the same
 * context. Outputs start null until the first update, and the generators receive float sizes
 * converted from the double inputs.
 */
#include "tesk/catalogue/data_sources.h"

#include <cstdint>

#include "tesk/data/analytic_grids.h"
#include "tesk/data/mesh_sources.h"
#include "tesk/data/random_points.h"

namespace Qorn {

namespace {

// Shared by both grid sources, so their Resolution inputs have the same range of 2 to 256 samples
// per axis.
const InputOptions kResolution{.help = "Samples along each axis of the grid", .min = 2, .max = 256};
constexpr const char* kExtentHelp = "Half the edge length of the cube the grid covers, centred at the origin";

}  // namespace

GaussianBlobsSource::GaussianBlobsSource() {
  addInput<int>("Resolution", 48, kResolution);
  addInput<double>("Extent", 1.0, {.help = kExtentHelp, .min = 0.01, .max = 1000});
  addInput<double>("BlobScale", 1.0,
                   {.help = "Scales the width of every blob; larger blobs merge sooner", .min = 0.05, .max = 10});
  // grid_ keeps the output handle so that update can store into it without looking the output up
  // by name.
  grid_ = addOutput<data::SharedScalarGrid>(kOutput, nullptr, {.help = "The sampled field, near 1 inside a blob"});
}

void GaussianBlobsSource::update(const Tessel::StrongPtr<ValuePool>& context) {
  const double extent = readInput<double>("Extent", context);
  const double scale = readInput<double>("BlobScale", context);
  std::vector<data::GaussianBlob> blobs;
  // Each default blob is copied, then its centre is scaled by Extent and its width by Extent times
  // BlobScale. Example: Extent 2 and BlobScale 1.4 double each centre and widen each blob 2.8
  // times.
  for (data::GaussianBlob blob : data::DefaultBlobs()) {
    blob.center = blob.center * static_cast<float>(extent);
    blob.width *= static_cast<float>(extent * scale);
    blobs.push_back(blob);
  }
  grid_->setValue(data::Share(data::GaussianBlobsGrid(readInput<int>("Resolution", context), blobs,
                                                      static_cast<float>(extent))),
                  context);
}

DistanceFieldSource::DistanceFieldSource() {
  addInput<int>("Resolution", 48, kResolution);
  addInput<double>("Extent", 1.0, {.help = kExtentHelp, .min = 0.01, .max = 1000});
  // RingRadius may be 0, which shrinks the ring to a single point.
  addInput<double>("RingRadius", 0.6, {.help = "Radius of the ring the distance is measured to", .min = 0, .max = 1000});
  grid_ = addOutput<data::SharedScalarGrid>(kOutput, nullptr, {.help = "The distance of every sample to the ring"});
}

void DistanceFieldSource::update(const Tessel::StrongPtr<ValuePool>& context) {
  // Each input is read inside the call and converted to float where the generator takes one;
  // Resolution goes through as an int.
  grid_->setValue(data::Share(data::TorusDistanceGrid(readInput<int>("Resolution", context),
                                                      static_cast<float>(readInput<double>("RingRadius", context)),
                                                      static_cast<float>(readInput<double>("Extent", context)))),
                  context);
}

SphereMeshSource::SphereMeshSource() {
  addInput<double>("Radius", 1.0, {.help = "Sphere radius", .min = 0.001, .max = 1000});
  addInput<int>("Segments", 32, {.help = "Segments around the equator; half as many rings", .min = 3, .max = 512});
  mesh_ = addOutput<data::SharedTriangleMesh>(kOutput, nullptr, {.help = "The sphere, with outward normals"});
}

void SphereMeshSource::update(const Tessel::StrongPtr<ValuePool>& context) {
  mesh_->setValue(data::Share(data::SphereMesh(static_cast<float>(readInput<double>("Radius", context)),
                                               readInput<int>("Segments", context))),
                  context);
}

TorusMeshSource::TorusMeshSource() {
  addInput<double>("MajorRadius", 0.7, {.help = "Radius of the ring through the tube's centre", .min = 0.001, .max = 1000});
  addInput<double>("MinorRadius", 0.25, {.help = "Radius of the tube", .min = 0.001, .max = 1000});
  addInput<int>("Segments", 48, {.help = "Segments around the ring", .min = 3, .max = 512});
  addInput<int>("TubeSegments", 24, {.help = "Segments around the tube", .min = 3, .max = 512});
  mesh_ = addOutput<data::SharedTriangleMesh>(kOutput, nullptr, {.help = "The torus, with outward normals"});
}

void TorusMeshSource::update(const Tessel::StrongPtr<ValuePool>& context) {
  mesh_->setValue(data::Share(data::TorusMesh(static_cast<float>(readInput<double>("MajorRadius", context)),
                                              static_cast<float>(readInput<double>("MinorRadius", context)),
                                              readInput<int>("Segments", context),
                                              readInput<int>("TubeSegments", context))),
                  context);
}

RandomPointsSource::RandomPointsSource() {
  addInput<int>("Count", 2000, {.help = "Number of points", .min = 0, .max = 2000000});
  // Seed is limited to 0..2147483647, so the cast to uint32_t in update never sees a negative
  // value.
  addInput<int>("Seed", 1, {.help = "Same seed, same points", .min = 0, .max = 2147483647});
  addInput<double>("Extent", 1.0, {.help = "Half the edge length of the cube the points fill", .min = 0.001, .max = 1000});
  points_ = addOutput<data::SharedPointCloud>(kOutput, nullptr,
                                              {.help = "The points; each point's scalar is its distance from the origin"});
}

void RandomPointsSource::update(const Tessel::StrongPtr<ValuePool>& context) {
  // Count's range allows 0, so a request for an empty cloud passes the input's limits.
  points_->setValue(data::Share(data::RandomPointCloud(readInput<int>("Count", context),
                                                       static_cast<std::uint32_t>(readInput<int>("Seed", context)),
                                                       static_cast<float>(readInput<double>("Extent", context)))),
                    context);
}

}  // namespace Qorn
