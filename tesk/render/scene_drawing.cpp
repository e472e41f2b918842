#include "tesk/render/scene_drawing.h"

#include <algorithm>

#include "tesk/catalogue/display_modules.h"
#include "tesk/catalogue/scene_furniture.h"
#include "tesk/core/scene_lock.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/values/color_value.h"

namespace Qorn {

namespace {

constexpr int kCameraBandLow = -300000, kCameraBandHigh = -100001;

// The input's value through context, or fallback when the object has no
// such input.
template <class T>
T InputOr(const VObject& object, const char* name, const Tessel::StrongPtr<ValuePool>& context, T fallback) {
  return object.getSlot(name) ? object.readInput<T>(name, context) : fallback;
}

data::Color ToColor(const VColor& color, double opacity) {
  return {static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
          static_cast<float>(std::clamp(color.a * opacity, 0.0, 1.0))};
}

// The module's colour with its opacity folded into alpha.
data::Color ModuleColor(const VObject& module, const Tessel::StrongPtr<ValuePool>& context) {
  return ToColor(InputOr<VColor>(module, DisplayInputs::kColor, context, VColor{1, 1, 1, 1}),
                 InputOr<double>(module, DisplayInputs::kOpacity, context, 1.0));
}

data::Colormap ModuleColormap(const VObject& module, const Tessel::StrongPtr<ValuePool>& context) {
  const data::SharedColormap wired = module.readInput<data::SharedColormap>(DisplayInputs::kColormap, context);
  return wired ? *wired : data::NamedColormap(data::ColormapNames().front());
}

std::optional<DrawItem> SurfaceItem(const SurfaceDisplay& module, const Tessel::StrongPtr<ValuePool>& context) {
  DrawItem item;
  item.mesh = module.readInput<data::SharedTriangleMesh>(SurfaceDisplay::kInput, context);
  if (!item.mesh || item.mesh->triangles.empty()) return std::nullopt;
  item.color = ModuleColor(module, context);
  if (item.mesh->hasColors()) {
    // The colours the file gave its vertices, at the module's opacity.
    item.colors = item.mesh->colors;
    for (data::Color& color : item.colors) color.a *= item.color.a;
  }
  switch (module.style()) {
    case SurfaceDisplay::Style::kShaded: item.shading = Shading::kSmooth; break;
    case SurfaceDisplay::Style::kFlat: item.shading = Shading::kFlat; break;
    case SurfaceDisplay::Style::kDebug: item.shading = Shading::kNormalColors; break;
    case SurfaceDisplay::Style::kWireframe:
      item.kind = DrawItem::Kind::kTriangleEdges;
      item.size = static_cast<float>(InputOr<double>(module, DisplayInputs::kLineWidth, context, 1.0));
      break;
  }
  return item;
}

std::optional<DrawItem> PointsItem(const PointsDisplay& module, const Tessel::StrongPtr<ValuePool>& context) {
  DrawItem item;
  item.kind = DrawItem::Kind::kPoints;
  item.points = module.readInput<data::SharedPointCloud>(PointsDisplay::kPointsInput, context);
  if (!item.points || item.points->points.empty()) {
    item.points = nullptr;
    item.mesh = module.readInput<data::SharedTriangleMesh>(PointsDisplay::kMeshInput, context);
    if (!item.mesh || item.mesh->vertices.empty()) return std::nullopt;
  }
  item.color = ModuleColor(module, context);
  item.size = static_cast<float>(InputOr<double>(module, DisplayInputs::kPointSize, context, 3.0));
  if (item.points && item.points->hasScalars() && InputOr<bool>(module, DisplayInputs::kUseScalars, context, true)) {
    const data::Colormap colormap = ModuleColormap(module, context);
    ScalarColoring& coloring = item.scalarColoring.emplace();
    coloring.scalars = item.points->scalars;
    const auto [low, high] = std::minmax_element(coloring.scalars.begin(), coloring.scalars.end());
    coloring.low = *low;
    coloring.high = *high;
    for (size_t i = 0; i < coloring.table.size(); ++i) {
      coloring.table[i] = colormap.at(static_cast<float>(i) / (coloring.table.size() - 1));
      coloring.table[i].a *= item.color.a;
    }
  } else if (item.points && item.points->hasColors()) {
    item.colors = item.points->colors;
    for (data::Color& color : item.colors) color.a *= item.color.a;
  }
  return item;
}

std::optional<DrawItem> LinesItem(const LinesDisplay& module, const Tessel::StrongPtr<ValuePool>& context) {
  DrawItem item;
  item.kind = DrawItem::Kind::kLines;
  item.lines = module.readInput<data::SharedLineSet>(LinesDisplay::kInput, context);
  if (!item.lines || item.lines->segments.empty()) return std::nullopt;
  item.color = ModuleColor(module, context);
  item.size = static_cast<float>(InputOr<double>(module, DisplayInputs::kLineWidth, context, 1.5));
  return item;
}

// The slice's plane as a grid of unlit quads, each sample a vertex coloured
// through the colour map over the slice's value range.
std::optional<DrawItem> SliceItem(const SliceImageDisplay& module, const Tessel::StrongPtr<ValuePool>& context) {
  const data::SharedSliceImage image = module.readInput<data::SharedSliceImage>(SliceImageDisplay::kInput, context);
  if (!image || !data::IsWellFormed(image->plane)) return std::nullopt;
  const data::ScalarGrid& plane = image->plane;
  const int across = static_cast<int>(image->axis);
  const int u = across == 0 ? 1 : 0, v = across == 2 ? 1 : 2;
  const int nu = plane.count(u), nv = plane.count(v);
  if (nu < 2 || nv < 2) return std::nullopt;

  const float opacity = static_cast<float>(InputOr<double>(module, DisplayInputs::kOpacity, context, 1.0));
  const data::Colormap colormap = ModuleColormap(module, context);
  const data::ValueRange range = data::RangeOf(plane);
  data::TriangleMesh mesh;
  DrawItem item;
  mesh.vertices.reserve(static_cast<size_t>(nu) * nv);
  item.colors.reserve(mesh.vertices.capacity());
  for (int b = 0; b < nv; ++b) {
    for (int a = 0; a < nu; ++a) {
      int index[3] = {0, 0, 0};
      index[u] = a;
      index[v] = b;
      mesh.vertices.push_back(plane.positionOf(index[0], index[1], index[2]));
      data::Color color = colormap.map(plane.at(index[0], index[1], index[2]), range.min, range.max);
      color.a *= opacity;
      item.colors.push_back(color);
    }
  }
  for (int b = 0; b + 1 < nv; ++b) {
    for (int a = 0; a + 1 < nu; ++a) {
      const uint32_t corner = static_cast<uint32_t>(b * nu + a);
      const uint32_t right = corner + 1, up = corner + nu, diagonal = corner + nu + 1;
      mesh.triangles.push_back({corner, right, diagonal});
      mesh.triangles.push_back({corner, diagonal, up});
    }
  }
  item.mesh = data::Share(std::move(mesh));
  item.shading = Shading::kUnlit;
  item.color = {1, 1, 1, opacity};
  return item;
}

std::optional<DrawItem> ItemOf(const VObject& object, const Tessel::StrongPtr<ValuePool>& context) {
  if (auto* surface = dynamic_cast<const SurfaceDisplay*>(&object)) return SurfaceItem(*surface, context);
  if (auto* points = dynamic_cast<const PointsDisplay*>(&object)) return PointsItem(*points, context);
  if (auto* lines = dynamic_cast<const LinesDisplay*>(&object)) return LinesItem(*lines, context);
  if (auto* slice = dynamic_cast<const SliceImageDisplay*>(&object)) return SliceItem(*slice, context);
  return std::nullopt;
}

}  // namespace

SceneDrawing GatherSceneDrawing(const VSceneObjects& sceneObjects, const Tessel::StrongPtr<ValuePool>& context) {
  std::vector<std::pair<int, Tessel::StrongPtr<VObject>>> entries;
  sceneObjects.selection.iterate([&](int category, const Tessel::StrongPtr<VObject>& object) {
    if (object && !object->isRemoved()) entries.emplace_back(category, object);
    return true;
  });
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  SceneDrawing drawing;
  SceneLock lock(SceneMutex());
  for (const auto& [category, object] : entries) {
    if (category >= kCameraBandLow && category <= kCameraBandHigh) {
      if (!drawing.camera) drawing.camera = Tessel::DynamicCast<CameraObject>(object);
      continue;
    }
    if (auto* background = dynamic_cast<const BackgroundObject*>(object.get())) {
      if (!drawing.background)
        drawing.background = ToColor(background->readInput<VColor>(BackgroundObject::kColor, context), 1.0);
      continue;
    }
    std::optional<DrawItem> item = ItemOf(*object, context);
    if (item && item->color.a > 0) drawing.items.push_back(std::move(*item));
  }
  return drawing;
}

void MakeDrawnValuesLocal(const VSceneObjects& sceneObjects, const Tessel::StrongPtr<ValuePool>& context) {
  if (!context) return;
  sceneObjects.selection.iterate([&](int, const Tessel::StrongPtr<VObject>& object) {
    if (object) object->makeValuesLocal(context);
    return true;
  });
}

data::BoundingBox DrawingBounds(const SceneDrawing& drawing) {
  data::BoundingBox bounds;
  for (const DrawItem& item : drawing.items) {
    if (item.mesh) bounds.add(data::BoundsOf(*item.mesh));
    if (item.lines) bounds.add(data::BoundsOf(*item.lines));
    if (item.points) bounds.add(data::BoundsOf(*item.points));
  }
  return bounds;
}

void DrawItems(const SceneDrawing& drawing, Rasterizer& rasterizer) {
  for (const DrawItem& item : drawing.items) {
    switch (item.kind) {
      case DrawItem::Kind::kTriangles:
        rasterizer.drawTriangles(*item.mesh, item.colors, item.color, item.shading);
        break;
      case DrawItem::Kind::kTriangleEdges:
        rasterizer.drawTriangleEdges(*item.mesh, item.color, item.size);
        break;
      case DrawItem::Kind::kLines:
        rasterizer.drawLines(item.lines->segments, item.color, item.size);
        break;
      case DrawItem::Kind::kPoints: {
        PointColoring coloring;
        if (item.scalarColoring) coloring.byScalar = &*item.scalarColoring;
        coloring.perPoint = item.colors;
        // Scanned points with normals are lit like the surface they sample.
        if (item.points && item.points->hasNormals()) coloring.normals = item.points->normals;
        rasterizer.drawPoints(item.points ? item.points->points : item.mesh->vertices, coloring, item.color,
                              item.size);
        break;
      }
    }
  }
}

}  // namespace Qorn
