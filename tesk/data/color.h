#pragma once

namespace Qorn::data {

// A colour with straight (not premultiplied) alpha; every channel in 0..1.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace Qorn::data
