#pragma once

#include <string>

#include "tesk/catalogue/camera_object.h"
#include "tesk/data/bounding_box.h"
#include "tesk/render/render_context.h"

namespace Qorn {

// The view that camera gives through context for a frame of the given
// aspect (width / height): its position and frame, near and far, and the
// frustum at the near plane. Perspective: top = near * tan(fieldOfView / 2).
// Orthographic: top = distance to the target * tan(fieldOfView / 2), so
// switching projection keeps the target's apparent size. right = top * aspect;
// left and bottom are their negatives. Returns false with a reason when the
// settings make no view (far not beyond near).
bool CameraWorldView(const CameraObject& camera, const Tessel::StrongPtr<ValuePool>& context, double aspect,
                     VWorldView& view, std::string& reason);

// Where a camera looks from to show all of bounds when it looks along
// direction (pointing from the camera towards the scene): the target is the
// centre of bounds, the distance fits the bounding sphere into a vertical
// opening of fieldOfView degrees, with a margin.
struct CameraPlacement {
  VVector3 position;
  VVector3 target;
};
CameraPlacement FitToBounds(const data::BoundingBox& bounds, VVector3 direction, double fieldOfView);

// A perspective view of bounds for a scene without a camera (from the
// camera object's default direction).
VWorldView FittedWorldView(const data::BoundingBox& bounds, double aspect);

}  // namespace Qorn
