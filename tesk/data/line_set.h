#pragma once

#include <vector>

#include "tesk/data/vec3.h"

namespace Qorn::data {

// Unconnected straight line segments.
struct LineSet {
  struct Segment {
    Vec3 from;
    Vec3 to;
    friend bool operator==(const Segment&, const Segment&) = default;
  };

  std::vector<Segment> segments;
};

}  // namespace Qorn::data
