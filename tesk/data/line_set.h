#pragma once

#include <vector>

#include "tesk/data/data_array.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// Unconnected straight line segments. Their fields are in `arrays`: point
// arrays hold a tuple for each end of each segment (from, then to: two per
// segment), cell arrays one per segment.
struct LineSet {
  struct Segment {
    Vec3 from;
    Vec3 to;
    friend bool operator==(const Segment&, const Segment&) = default;
  };

  std::vector<Segment> segments;
  DataArrays arrays;
};

}  // namespace Qorn::data
