#pragma once

#include <optional>
#include <vector>

#include "tesk/data/bounding_box.h"
#include "tesk/render/draw_item.h"
#include "tesk/render/rasterizer.h"
#include "tesk/render/scene_objects.h"
#include "tesk/render/view_camera.h"

namespace Qorn {

// What a viewer draws in one frame, read from its scene objects through a
// context.
struct SceneDrawing {
  Tessel::StrongPtr<VViewCamera> camera;  // the first camera of the camera band, or empty
  std::optional<data::Color> background;  // the first background's colour, or none
  std::vector<DrawItem> items;            // in drawing order
};

// Reads the scene objects through context under the scene lock: the
// camera band first, then the rest in ascending RenderCategory (backgrounds,
// content, overlays), each category in selection order. Objects that have
// left the scene, objects with nothing to draw (unfed display modules,
// opacity 0) and objects that are neither a camera, a backdrop nor a display
// module (see display_module.h) are skipped. Changes nothing.
SceneDrawing GatherSceneDrawing(const VSceneObjects& sceneObjects, const Tessel::StrongPtr<ValuePool>& context);

// Gives context its own copy of the context-scoped values of every object
// in the selection (see VObject::makeValuesLocal), as a render through
// context does. Nothing happens for the global context.
void MakeDrawnValuesLocal(const VSceneObjects& sceneObjects, const Tessel::StrongPtr<ValuePool>& context);

// The box around everything the drawing holds; empty when it holds nothing.
data::BoundingBox DrawingBounds(const SceneDrawing& drawing);

// Draws the items in order.
void DrawItems(const SceneDrawing& drawing, Rasterizer& rasterizer);

}  // namespace Qorn
