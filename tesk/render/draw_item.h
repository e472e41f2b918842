#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "tesk/data/color.h"
#include "tesk/data/shared_data.h"
#include "tesk/render/rasterizer.h"
#include "tesk/values/color_value.h"

namespace Qorn {

// One thing to draw, with everything read from its display module. Data is
// held as shared snapshots, so drawing needs no lock.
struct DrawItem {
  enum class Kind { kTriangles, kTriangleEdges, kLines, kPoints };
  Kind kind = Kind::kTriangles;
  data::SharedTriangleMesh mesh;  // kTriangles, kTriangleEdges; kPoints from a mesh's vertices
  data::SharedLineSet lines;      // kLines
  data::SharedPointCloud points;  // kPoints from a point cloud
  std::vector<data::Color> colors;  // per vertex; empty: `color`
  std::optional<ScalarColoring> scalarColoring;  // kPoints coloured by their scalars
  // The values scalarColoring reads when they are not the points' own: shared,
  // so a copied item still reads live storage.
  std::shared_ptr<const std::vector<float>> scalarValues;
  data::Color color;
  Shading shading = Shading::kSmooth;
  float size = 1;  // line width or point diameter, pixels
};

// A setting's colour as drawn, with opacity folded into alpha.
inline data::Color DrawColor(const VColor& color, double opacity) {
  return {static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
          static_cast<float>(std::clamp(color.a * opacity, 0.0, 1.0))};
}

}  // namespace Qorn
