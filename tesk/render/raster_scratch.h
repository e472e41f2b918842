#pragma once

#include <cstdint>
#include <vector>

#include "tesk/data/color.h"

namespace Qorn {

// The working memory of drawing a mesh: which planes of the view volume each
// vertex lies outside of, where it lands when inside, its shaded colour (when
// colours differ per vertex), and per chunk of triangles and per tile the
// triangles to fill there, in drawing order. A big mesh needs much of it;
// kept from frame to frame, it is neither fresh memory to fault in nor bins
// to grow again.
struct RasterScratch {
  // A vertex's screen position in 1/256 pixels, window depth and 1/w: small,
  // so that the triangles' random reads of their corners stay in cache.
  struct ScreenVertex {
    int32_t x, y;
    float z, inverseW;
  };

  std::vector<uint8_t> outside;
  std::vector<ScreenVertex> screen;
  std::vector<data::Color> colors;
  std::vector<std::vector<uint32_t>> bins;
};

}  // namespace Qorn
