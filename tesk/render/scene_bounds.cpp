/*
 * Joins the drawing bounds of the chosen viewers, each gathered from its scene objects the way a
 * frame gathers them.
 */
#include "tesk/render/scene_bounds.h"

#include "tesk/render/scene_drawing.h"
#include "tesk/render/viewer.h"

namespace Qorn {

data::BoundingBox DrawnSceneBounds(const Tessel::StrongPtr<ValuePool>& context) {
  data::BoundingBox bounds;
  for (const auto& viewer : Viewer::AllViewers()) {
    // A null context takes every viewer; any other takes only viewers whose pool is that context.
    if (context && viewer->valuePool() != context) continue;
    const VSceneObjects objects = viewer->readInput<VSceneObjects>(Viewer::kSceneObjectsInput, context);
    bounds.add(DrawingBounds(GatherSceneDrawing(objects, context)));
  }
  return bounds;
}

}  // namespace Qorn
