#pragma once

#include <cstdint>
#include <vector>

#include "tesk/data/color.h"

namespace Qorn {

// The working memory of drawing a mesh: which planes of the view volume each
// vertex lies outside of, where it lands when inside, its shaded colour (when
// colours differ per vertex), per tile and per chunk of triangles the
// triangles to fill there, in drawing order, and the order in which the tiles
// are filled. A big mesh needs much of it; kept from frame to frame, it is
// neither fresh memory to fault in nor bins to grow again.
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
  // A bin's own cache line: threads binning neighbouring chunks push into
  // neighbouring bins at the same time.
  struct alignas(64) Bin {
    std::vector<uint32_t> triangles;
  };

  std::vector<Bin> bins;  // tile by tile, within a tile chunk by chunk
  std::vector<size_t> tileCosts;
  std::vector<size_t> tileOrder;
};

}  // namespace Qorn
