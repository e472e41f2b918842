#include "tesk/render/frame_image.h"

#include <cstring>

namespace Qorn {

void FrameImage::reset(int newWidth, int newHeight, const uint8_t clearColor[4]) {
  width = newWidth;
  height = newHeight;
  const size_t pixels = static_cast<size_t>(width) * height;
  rgba.resize(pixels * 4);
  depth.assign(pixels, 1.0f);
  for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgba[i * 4], clearColor, 4);
}

}  // namespace Qorn
