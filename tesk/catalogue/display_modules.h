#pragma once

#include "tesk/catalogue/viewed_object.h"
#include "tesk/render/display_module.h"
#include "tesk/values/enum_value.h"

namespace Qorn {

// Display modules: objects a viewer draws from the data fed into them. They
// compute nothing; the renderer reads their inputs through the viewer's
// context when it draws, so settings marked per-viewer (colour, opacity,
// sizes) can differ between viewers. Each joins every viewer when created and
// leaves them when removed (see ViewedObject).

// Common input names, so a renderer can read any module alike.
struct DisplayInputs {
  static constexpr const char* kColor = "Color";            // VColor, per viewer
  static constexpr const char* kOpacity = "Opacity";        // double 0..1, per viewer
  static constexpr const char* kColormap = "Colormap";      // data::SharedColormap, wired from a Colormap object
  static constexpr const char* kPointSize = "PointSize";    // double, pixels, per viewer
  static constexpr const char* kLineWidth = "LineWidth";    // double, pixels, per viewer
  static constexpr const char* kUseScalars = "ColorByScalar";  // bool, per viewer
};

// A triangle mesh drawn as a surface or as its edges.
class SurfaceDisplay : public ViewedObject, public VDisplayModule {
 public:
  enum class Style {
    kShaded,     // smooth lighting from the vertex normals
    kFlat,       // one shade per triangle
    kWireframe,  // the triangle edges as lines
    kDebug,      // colour shows the normal direction; for checking data
  };
  static constexpr const char* kInput = "Mesh";  // data::SharedTriangleMesh
  explicit SurfaceDisplay(Style style);
  Style style() const { return style_; }
  std::optional<DrawItem> drawItem(const Tessel::StrongPtr<ValuePool>& context) const override;

 private:
  const Style style_;
};

// Points drawn as dots: a point cloud, or the vertices of a mesh.
class PointsDisplay : public ViewedObject, public VDisplayModule {
 public:
  static constexpr const char* kPointsInput = "Points";  // data::SharedPointCloud
  static constexpr const char* kMeshInput = "Mesh";      // data::SharedTriangleMesh
  PointsDisplay();
  std::optional<DrawItem> drawItem(const Tessel::StrongPtr<ValuePool>& context) const override;
  // Offers the points' scalars in the Array input.
  void update(const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  Tessel::StrongPtr<VValueParameter<VEnum>> array_;
};

// Line segments.
class LinesDisplay : public ViewedObject, public VDisplayModule {
 public:
  static constexpr const char* kInput = "Lines";  // data::SharedLineSet
  LinesDisplay();
  std::optional<DrawItem> drawItem(const Tessel::StrongPtr<ValuePool>& context) const override;
};

// A slice drawn in place as a quad coloured through a colour map.
class SliceImageDisplay : public ViewedObject, public VDisplayModule {
 public:
  static constexpr const char* kInput = "Image";  // data::SharedSliceImage
  SliceImageDisplay();
  std::optional<DrawItem> drawItem(const Tessel::StrongPtr<ValuePool>& context) const override;
};

}  // namespace Qorn
