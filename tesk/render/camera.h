#pragma once

#include <array>

#include "tesk/values/vector3.h"

namespace Qorn {

// Where a frame is seen from: a position and an orthonormal frame.
struct VCamera {
  VVector3 position;
  VVector3 right{1, 0, 0};
  VVector3 up{0, 1, 0};
  VVector3 forward{0, 0, -1};  // viewing direction

  // right, up and the negated viewing direction.
  std::array<VVector3, 3> getTriad() const {
    return {right, up, VVector3{-forward.x, -forward.y, -forward.z}};
  }
};

}  // namespace Qorn
