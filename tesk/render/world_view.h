#pragma once

#include <string>

#include "tesk/data/bounding_box.h"
#include "tesk/render/render_context.h"
#include "tesk/render/view_camera.h"

namespace Qorn {

// The view that camera gives through context for a frame of the given
// aspect (width / height): its position and frame, near and far, and the
// frustum at the near plane. Perspective: top = near * tan(fieldOfView / 2).
// Orthographic: top = distance to the target * tan(fieldOfView / 2), so
// switching projection keeps the target's apparent size. right = top * aspect;
// left and bottom are their negatives. Near and far are the camera's when
// they were set (see VViewCamera::hasExplicitClipping), else fitted to drawn
// (see FitClippingRange). With frameDrawn the camera is posed as
// VViewCamera::resetViewTo would pose it for drawn, for this view only.
// Returns false with a reason when the settings make no view (far not beyond
// near).
bool CameraWorldView(const VViewCamera& camera, const Tessel::StrongPtr<ValuePool>& context, double aspect,
                     const data::BoundingBox& drawn, VWorldView& view, std::string& reason,
                     bool frameDrawn = false);

// True when bounds is not empty and every corner is a finite number: broken
// data (an infinite vertex) cannot be framed and is left to the settings.
bool IsFramable(const data::BoundingBox& bounds);

// Narrows view's near and far to the depths that bounds spans in front of
// the camera, with a small margin, as mature viewers reset their clipping
// range before every render. Near stays above a small share of far, so depth
// keeps its resolution. Leaves the view as it is when bounds is empty or
// lies wholly behind the camera, or is not framable.
void FitClippingRange(VWorldView& view, const data::BoundingBox& bounds);

// Where a camera looks from to show all of bounds when it looks along
// direction (pointing from the camera towards the scene): the target is the
// centre of bounds, the distance fits the bounding sphere into a vertical
// opening of fieldOfView degrees, with a margin.
struct CameraPlacement {
  VVector3 position;
  VVector3 target;
};
CameraPlacement FitToBounds(const data::BoundingBox& bounds, VVector3 direction, double fieldOfView);

// A perspective view of bounds for a scene without a camera (from a new
// camera's default direction).
VWorldView FittedWorldView(const data::BoundingBox& bounds, double aspect);

}  // namespace Qorn
