/*
 * Turns a viewer's object selection into a frame's camera, background and ordered draw items,
 * measures their bounds, and replays the items into a rasterizer. GatherSceneDrawing first copies
 * out the live entries without a lock, sorts them by category, then reads each one under the scene
 * lock. DrawItems dispatches each item by its kind to the matching rasterizer call.
 */
#include "tesk/render/scene_drawing.h"

#include <algorithm>

#include "tesk/core/scene_lock.h"
#include "tesk/objects/object.h"
#include "tesk/render/display_module.h"

namespace Qorn {

namespace {

// Categories inside this inclusive range are taken as camera entries and are never drawn.
constexpr int kCameraBandLow = -300000, kCameraBandHigh = -100001;

}  // namespace

SceneDrawing GatherSceneDrawing(const VSceneObjects& sceneObjects, const Tessel::StrongPtr<ValuePool>& context) {
  std::vector<std::pair<int, Tessel::StrongPtr<VObject>>> entries;
  sceneObjects.selection.iterate([&](int category, const Tessel::StrongPtr<VObject>& object) {
    // Dead or removed objects are dropped before sorting; returning true visits every entry.
    if (object && !object->isRemoved()) entries.emplace_back(category, object);
    return true;
  });
  // Stable sort keeps selection order within a category, e.g. entries (5,A), (2,B), (5,C) come out
  // as B, A, C.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  SceneDrawing drawing;
  // The lock covers every object read below; the snapshot above was taken without it.
  SceneLock lock(SceneMutex());
  for (const auto& [category, object] : entries) {
    if (category >= kCameraBandLow && category <= kCameraBandHigh) {
      // Camera-band entries never reach the items, whether or not they set the camera.
      if (!drawing.camera) drawing.camera = Tessel::DynamicCast<VViewCamera>(object);
      continue;
    }
    if (auto* backdrop = dynamic_cast<const VBackdrop*>(object.get())) {
      // Backdrops after the first are consumed without effect.
      if (!drawing.background) drawing.background = backdrop->backdropColor(context);
      continue;
    }
    auto* module = dynamic_cast<const VDisplayModule*>(object.get());
    std::optional<DrawItem> item = module ? module->drawItem(context) : std::nullopt;
    // Items with zero alpha are dropped, so the rasterizer never gets fully transparent draws.
    if (item && item->color.a > 0) drawing.items.push_back(std::move(*item));
  }
  return drawing;
}

void MakeDrawnValuesLocal(const VSceneObjects& sceneObjects, const Tessel::StrongPtr<ValuePool>& context) {
  // The global (null) context needs no local copies.
  if (!context) return;
  sceneObjects.selection.iterate([&](int, const Tessel::StrongPtr<VObject>& object) {
    if (object) object->makeValuesLocal(context);
    return true;
  });
}

data::BoundingBox DrawingBounds(const SceneDrawing& drawing) {
  data::BoundingBox bounds;
  for (const DrawItem& item : drawing.items) {
    // Every geometry an item holds widens the box, whatever the item's kind.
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
        // byScalar points into the item, so the item must outlive the drawPoints call.
        if (item.scalarColoring) coloring.byScalar = &*item.scalarColoring;
        coloring.perPoint = item.colors;
        // Scanned points with normals are lit like the surface they sample.
        if (item.points && item.points->hasNormals()) coloring.normals = item.points->normals;
        // A points item without a point set draws its mesh's vertices as dots.
        rasterizer.drawPoints(item.points ? item.points->points : item.mesh->vertices, coloring, item.color,
                              item.size);
        break;
      }
    }
  }
}

}  // namespace Qorn
