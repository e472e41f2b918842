#include "tesk/render/frame_image.h"

#include <algorithm>
#include <cstring>

namespace Qorn {

namespace {

// Rows cleared per task: a few hundred kilobytes, so a frame gives every
// thread several bands.
constexpr size_t kBandRows = 64;

}  // namespace

void FrameImage::reset(int newWidth, int newHeight, const uint8_t clearColor[4], ThreadPool& pool) {
  width = newWidth;
  height = newHeight;
  const size_t columns = static_cast<size_t>(width), rows = static_cast<size_t>(height);
  const size_t pixels = columns * rows;
  rgba.resize(pixels * 4);
  depth.resize(pixels);
  if (pixels == 0) return;
  // The first row is filled pixel by pixel, every other row copied from it.
  for (size_t x = 0; x < columns; ++x) std::memcpy(&rgba[x * 4], clearColor, 4);
  pool.run((rows + kBandRows - 1) / kBandRows, [&](size_t band) {
    const size_t first = band * kBandRows, end = std::min(rows, first + kBandRows);
    for (size_t y = std::max<size_t>(first, 1); y < end; ++y)
      std::memcpy(&rgba[y * columns * 4], rgba.data(), columns * 4);
    std::fill(depth.begin() + static_cast<std::ptrdiff_t>(first * columns),
              depth.begin() + static_cast<std::ptrdiff_t>(end * columns), 1.0f);
  });
}

}  // namespace Qorn
