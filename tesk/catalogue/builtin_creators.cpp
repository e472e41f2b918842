/*
 * Fills the object catalogue with one creator per built-in kind, each described by a CreatorInfo
 * holding a path, a name, a group, short and long help, a number and a list of accepted input
 * types. Register binds a class and fixed constructor arguments into a creation closure, while
 * RegisterPreset writes input values from text after construction. Both pass through RegisterOnce,
 * which skips any name already present. RegisterBuiltinCreators, the only function outside the
 * anonymous namespace, calls the five group functions in a fixed order under one mutex. Several
 * creators share a class and differ only by constructor argument or preset, so each name is its
 * own kind.
 */
#include "tesk/catalogue/builtin_creators.h"

#include <mutex>
#include <typeinfo>
#include <utility>

#include "tesk/catalogue/data_sources.h"
#include "tesk/catalogue/display_modules.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/catalogue/transforms.h"
#include "tesk/objects/creator.h"
#include "tesk/render/viewer.h"

namespace Qorn {

namespace {

using data::SharedLineSet;
using data::SharedPointCloud;
using data::SharedScalarGrid;
using data::SharedSliceImage;
using data::SharedTriangleMesh;

// Registers creator unless a creator of its name is registered already, so the
// catalogue can be filled again after creators were taken out.
void RegisterOnce(const Tessel::StrongPtr<VCreatorBase>& creator, const std::string& name) {
  // Looks the name up among managed objects of the type shown and drops the new creator if that
  // lookup still locks to a live object. The first creator registered under a name therefore wins,
  // and a repeated call adds nothing.
  if (VManagedObject::find(typeid(VInputCreatorBase), name).lock()) return;
  VCreatorBase::registerCreator(creator);
}

// Registers a creator of T objects built with the given constructor arguments.
template <class T, class... Args>
void Register(CreatorInfo info, Args... args) {
  // The name is copied out first because info is moved into the creator on the next line and must
  // not be read after that.
  const std::string name = info.name;
  // args are captured by value, so every object this creator makes gets the same constructor
  // arguments, for example true for Isosurface and false for LegacyIsosurface. Only the requested
  // name varies between objects.
  auto creator = Tessel::MakeStrong<VCreator>(std::move(info), [args...](const VCreationRequest& request) {
    return Tessel::StrongPtr<VObject>(VObject::create<T>(request.name, args...));
  });
  RegisterOnce(creator, name);
}

// Same, with inputs preset by text after creation (a preset of a general kind).
template <class T>
void RegisterPreset(CreatorInfo info, std::vector<std::pair<std::string, std::string>> presets) {
  const std::string name = info.name;
  auto creator = Tessel::MakeStrong<VCreator>(std::move(info), [presets](const VCreationRequest& request) {
    // The object is built with its defaults first. Each preset is then written through that
    // input's own parameter in list order, so a later entry for the same input overrides an
    // earlier one. For CoarseSphere this turns Segments from 32 into 10.
    auto object = VObject::create<T>(request.name);
    for (const auto& [input, text] : presets) object->getSlot(input)->ownParameter()->setValueFromText(text, {});
    return Tessel::StrongPtr<VObject>(object);
  });
  RegisterOnce(creator, name);
}

// Builds one accepted-input entry: the address of the data type's type_info (which lives for the
// whole program), the name of the input that takes that type, and a one-line reason.
CreatorInfo::Accept Takes(const std::type_info& type, std::string via, std::string why) {
  return {&type, std::move(via), std::move(why)};
}

// Sources list no accepted types: they have no data input and produce grids, meshes or points from
// their own settings alone.
void RegisterSources() {
  Register<GaussianBlobsSource>(CreatorInfo{
      "Sources/GaussianBlobs", "GaussianBlobs", "Sources",
      "A scalar grid of three overlapping Gaussian blobs",
      "Samples the sum of three Gaussian bumps on a cube grid (Resolution^3 samples over +/-Extent). Values are "
      "near 1 inside a blob and fall to 0 away from it; an isosurface around 0.5 shows the blobs' merged shape.",
      3500, {}});
  Register<DistanceFieldSource>(CreatorInfo{
      "Sources/DistanceField", "DistanceField", "Sources",
      "A scalar grid of the distance to a ring",
      "Samples, on a cube grid, each point's distance to a circle of RingRadius in the z=0 plane. The isosurface "
      "at value r is a torus with tube radius r (try Isovalue 0.25); values grow away from the ring.",
      2500, {}});
  Register<SphereMeshSource>(CreatorInfo{
      "Sources/SphereMesh", "SphereMesh", "Sources", "A triangle-mesh sphere",
      "A closed latitude/longitude sphere of the given Radius with outward normals; Segments sets how fine it is.",
      5200, {}});
  Register<TorusMeshSource>(CreatorInfo{
      "Sources/TorusMesh", "TorusMesh", "Sources", "A triangle-mesh torus",
      "A closed torus around the z axis with outward normals: MajorRadius to the tube's centre, MinorRadius of the "
      "tube, Segments and TubeSegments for resolution.",
      3000, {}});
  Register<RandomPointsSource>(CreatorInfo{
      "Sources/RandomPoints", "RandomPoints", "Sources", "A seeded random point cloud",
      "Count points spread uniformly in a cube of half-size Extent, identical for the same Seed. Each point carries "
      "its distance from the origin as a scalar for colouring.",
      1500, {}});
}

// IsosurfaceTransform and MeshFilterTransform each appear under several names; the trailing
// constructor argument, not the class, decides what each creator's objects do.
void RegisterTransforms() {
  // The trailing true here and the false in LegacyIsosurface are the only difference between the
  // two creators; the help texts tie false to a surface without normals.
  Register<IsosurfaceTransform>(
      CreatorInfo{"Compute/Isosurface", "Isosurface", "Compute", "Surface where a grid's field equals a value",
                  "Extracts the triangle surface on which the grid's field crosses Isovalue (marching tetrahedra). "
                  "The surface is closed wherever it stays inside the grid and carries smooth normals from the "
                  "field's gradient. Display the result with a surface module.",
                  3200,
                  {Takes(typeid(SharedScalarGrid), IsosurfaceTransform::kInput,
                         "turns the grid's scalar field into a surface that can be displayed")}},
      true);
  Register<SliceTransform>(CreatorInfo{
      "Compute/Slice", "Slice", "Compute", "One plane of a grid as an image",
      "Cuts the grid with a plane perpendicular to Axis at Position (0..1 across the grid), interpolating between "
      "sample planes. The image stays where it cuts, so it lines up with other views of the same grid.",
      2800,
      {Takes(typeid(SharedScalarGrid), SliceTransform::kInput, "shows the values inside the grid on one plane")}});
  // BoundingBox takes five data types, each through its own input, so a mesh, points, a grid,
  // lines and a slice can all be wired at once.
  Register<BoundingBoxTransform>(CreatorInfo{
      "Compute/BoundingBox", "BoundingBox", "Compute", "Outline of the box around spatial data",
      "The twelve edges of the axis-aligned box that encloses a mesh, point cloud, grid, line set or slice (or "
      "several, when more inputs are wired). Display it with Lines.",
      2200,
      {Takes(typeid(SharedTriangleMesh), BoundingBoxTransform::kMeshInput, "outlines the extent of the mesh"),
       Takes(typeid(SharedPointCloud), BoundingBoxTransform::kPointsInput, "outlines the extent of the points"),
       Takes(typeid(SharedScalarGrid), BoundingBoxTransform::kGridInput, "outlines the region the grid covers"),
       Takes(typeid(SharedLineSet), BoundingBoxTransform::kLinesInput, "outlines the extent of the lines"),
       Takes(typeid(SharedSliceImage), BoundingBoxTransform::kImageInput, "outlines the slice's rectangle")}});
  // The Filter value chosen here is fixed into the creator; SmoothMesh, ComputeNormals and
  // NoisyMesh are three creators of one class that differ only in this value.
  Register<MeshFilterTransform>(
      CreatorInfo{"Compute/SmoothMesh", "SmoothMesh", "Compute", "Laplacian smoothing of a mesh",
                  "Moves every vertex Factor of the way towards the average of its neighbours, Iterations times, "
                  "and recomputes normals. Removes noise and staircase steps; many passes shrink the shape.",
                  1200,
                  {Takes(typeid(SharedTriangleMesh), MeshFilterTransform::kInput,
                         "smooths out noise and sampling steps in the mesh")}},
      MeshFilterTransform::Filter::kSmooth);
  Register<MeshFilterTransform>(
      CreatorInfo{"Compute/ComputeNormals", "ComputeNormals", "Compute", "Per-vertex normals from the mesh's faces",
                  "Replaces the mesh's normals by area-weighted averages of the normals of the triangles around each "
                  "vertex; use it for meshes loaded without normals before shaded display.",
                  2100,
                  {Takes(typeid(SharedTriangleMesh), MeshFilterTransform::kInput,
                         "gives the mesh smooth normals for shading")}},
      MeshFilterTransform::Filter::kComputeNormals);
  // LegacyIsosurface reuses IsosurfaceTransform's kInput, so the old and new creators accept the
  // same grids through the same input.
  Register<IsosurfaceTransform>(
      CreatorInfo{"Compute/LegacyIsosurface", "LegacyIsosurface", "Compute",
                  "Isosurface without normals, kept for old scenes",
                  "The same surface as Isosurface but without per-vertex normals, as older scenes expected; new "
                  "work should use Isosurface.",
                  -2500,
                  {Takes(typeid(SharedScalarGrid), IsosurfaceTransform::kInput,
                         "extracts a surface without normals, as older scenes did")}},
      false);
  Register<MeshFilterTransform>(
      CreatorInfo{"Development/NoisyMesh", "NoisyMesh", "Development", "Adds seeded noise to a mesh",
                  "Pushes every vertex along its normal by a random amount up to Amount (same Seed, same noise). "
                  "Meant for trying out smoothing; it makes data worse on purpose.",
                  -1200,
                  {Takes(typeid(SharedTriangleMesh), MeshFilterTransform::kInput,
                         "roughens the mesh to test smoothing")}},
      MeshFilterTransform::Filter::kAddNoise);
}

void RegisterDisplays() {
  using Style = SurfaceDisplay::Style;
  Register<SurfaceDisplay>(
      CreatorInfo{"Display/ShadedSurface", "ShadedSurface", "Display", "Smoothly lit surface",
                  "Draws the mesh's triangles lit from the viewer with smooth shading from the vertex normals (both "
                  "sides lit). Colour and Opacity are per viewer.",
                  3800,
                  {Takes(typeid(SharedTriangleMesh), SurfaceDisplay::kInput, "shows the mesh as a solid, lit surface")}},
      Style::kShaded);
  Register<SurfaceDisplay>(
      CreatorInfo{"Display/Wireframe", "Wireframe", "Display", "Triangle edges as lines",
                  "Draws every triangle edge as a line of LineWidth pixels; shows how fine the mesh is.", 2600,
                  {Takes(typeid(SharedTriangleMesh), SurfaceDisplay::kInput, "shows the mesh's triangle structure")}},
      Style::kWireframe);
  Register<SurfaceDisplay>(
      CreatorInfo{"Display/FlatSurface", "FlatSurface", "Display", "Faceted surface, one shade per triangle",
                  "Draws the mesh with one shade per triangle, ignoring vertex normals; useful for meshes without "
                  "normals. Newer than ShadedSurface and less tested.",
                  500,
                  {Takes(typeid(SharedTriangleMesh), SurfaceDisplay::kInput,
                         "shows the mesh faceted, without needing normals")}},
      Style::kFlat);
  // MeshVertices reuses PointsDisplay but accepts a mesh through kMeshInput, while the Points
  // creator below takes point clouds through kPointsInput. One class thus serves two data types
  // under two names.
  Register<PointsDisplay>(CreatorInfo{
      "Display/MeshVertices", "MeshVertices", "Display", "A mesh's vertices as dots",
      "Draws one dot per mesh vertex, PointSize pixels wide.", 300,
      {Takes(typeid(SharedTriangleMesh), PointsDisplay::kMeshInput, "shows where the mesh's vertices lie")}});
  Register<SurfaceDisplay>(
      CreatorInfo{"Display/SurfaceDebug", "SurfaceDebug", "Display", "Surface coloured by normal direction",
                  "Colours each point of the surface by its normal (x, y, z as red, green, blue) to check normals "
                  "and orientation. A diagnostic view, not for presentation.",
                  -300,
                  {Takes(typeid(SharedTriangleMesh), SurfaceDisplay::kInput, "checks the mesh's normals visually")}},
      Style::kDebug);
  Register<PointsDisplay>(CreatorInfo{
      "Display/Points", "Points", "Display", "Point cloud as dots",
      "Draws one dot per point, PointSize pixels wide, coloured by the points' scalars through the Colormap input "
      "when they have scalars and ColorByScalar is on, else in Color.",
      3400, {Takes(typeid(SharedPointCloud), PointsDisplay::kPointsInput, "shows the points")}});
  Register<LinesDisplay>(CreatorInfo{
      "Display/Lines", "Lines", "Display", "Line segments",
      "Draws each segment as a line of LineWidth pixels in Color; use it for bounding boxes and other outlines.",
      3000, {Takes(typeid(SharedLineSet), LinesDisplay::kInput, "shows the line segments")}});
  Register<SliceImageDisplay>(CreatorInfo{
      "Display/SliceImage", "SliceImage", "Display", "Slice as a colour image in place",
      "Draws the slice as a rectangle where it cuts the grid, each sample coloured through the Colormap input "
      "over the slice's own value range.",
      3100, {Takes(typeid(SharedSliceImage), SliceImageDisplay::kInput, "shows the slice's values as colours")}});
}

// Only CameraNavigator among the furniture lists an accepted type, and it takes interaction events
// rather than shared data.
void RegisterSceneFurniture() {
  Register<Viewer>(CreatorInfo{
      "Scene/Viewer", "Viewer", "Scene", "A view of the scene with its own value context",
      "A viewer draws the scene's display modules. It owns a value context named after it, through which "
      "per-viewer values (camera, colours, sizes) are read and written.",
      3000, {}});
  Register<CameraObject>(CreatorInfo{
      "Scene/Camera", "Camera", "Scene", "The viewpoint, per viewer",
      "Position, Target, Up, FieldOfView, Near, Far and Projection, each kept per viewer, and the TopView, "
      "FrontView, SideView and ResetView actions. Sets up the frame; draws nothing itself.",
      3000, {}});
  Register<BackgroundObject>(CreatorInfo{
      "Scene/Background", "Background", "Scene", "Plain background colour",
      "Fills the viewer behind everything else with Color (per viewer).", 3000, {}});
  Register<ColormapObject>(CreatorInfo{
      "Scene/Colormap", "Colormap", "Scene", "A colour map for display modules",
      "Publishes a built-in colour map (Name, optionally reversed); connect its Colormap output to the Colormap "
      "input of a Points or SliceImage display.",
      2500, {}});
  Register<InteractionInput>(CreatorInfo{
      "Scene/MouseKeyboard", "MouseKeyboard", "Scene", "The viewers' mouse and keyboard",
      "Publishes each viewer's latest mouse, wheel and key event as its Interaction output. A scene needs exactly "
      "one, or interaction consumers cannot tell which to follow.",
      3000, {}});
  Register<CameraNavigator>(CreatorInfo{
      "Scene/CameraNavigator", "CameraNavigator", "Scene", "Orbit and zoom the camera with the mouse",
      "Left-drag orbits the camera around its target and the wheel zooms, in the viewer where it happens.", 3000,
      {Takes(typeid(VInteractionEvent), CameraNavigator::kInput, "steers the camera with drags and the wheel")}});
}

// Teaching kinds are presets of existing sources under new names and groups. Their values are text
// converted by each input's own parameter, so each must read as that input's type: a double for
// BlobScale, an integer for Segments.
void RegisterTeachingKinds() {
  RegisterPreset<GaussianBlobsSource>(
      CreatorInfo{"Examples/MergedBlobs", "MergedBlobs", "Examples", "Blob grid whose blobs merge into one body",
                  "The GaussianBlobs source with wider blobs, so an isosurface at 0.5 is one connected shape; an "
                  "example for a first isosurface pipeline.",
                  1000, {}},
      {{"BlobScale", "1.4"}});
  // CoarseSphere keeps SphereMesh's default Radius and changes only Segments.
  RegisterPreset<SphereMeshSource>(
      CreatorInfo{"Tutorial/CoarseSphere", "CoarseSphere", "Tutorial", "A coarse sphere to learn with",
                  "A SphereMesh with few segments, so the triangles are easy to see in Wireframe and the effect of "
                  "SmoothMesh or ComputeNormals is obvious.",
                  5000, {}},
      {{"Segments", "10"}});
}

}  // namespace

void RegisterBuiltinCreators() {
  // Serialised so that two threads cannot both find a name free and register it twice.
  static std::mutex mutex;
  // The lock is held for the whole fill, so a concurrent caller waits and then finds every name
  // taken.
  std::lock_guard<std::mutex> lock(mutex);
  // Each group registers its creators without referring to the others; the call order only decides
  // which enter the catalogue first.
  RegisterSources();
  RegisterTransforms();
  RegisterDisplays();
  RegisterSceneFurniture();
  RegisterTeachingKinds();
}

}  // namespace Qorn
