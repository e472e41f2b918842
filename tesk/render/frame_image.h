#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tesk/core/thread_pool.h"

namespace Qorn {

// The frame a renderer draws into: 8-bit RGBA colour and float window depth
// (0 at the near plane .. 1 at the far plane), rows top-down.
struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4
  std::vector<float> depth;   // width * height

  // Sizes the buffers (reusing their storage) and fills colour with
  // clearColor and depth with the far plane, bands of rows on the pool's
  // threads.
  void reset(int newWidth, int newHeight, const uint8_t clearColor[4], ThreadPool& pool = ThreadPool::Shared());
  size_t pixelIndex(int x, int y) const { return static_cast<size_t>(y) * width + x; }
};

}  // namespace Qorn
