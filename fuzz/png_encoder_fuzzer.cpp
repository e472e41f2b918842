#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <png.h>

#include "mcp/viewers/png/png_encoder.h"

// Encodes an image that the bytes describe and decodes the PNG with libpng,
// which checks every checksum: the pixels must come back exactly. The first
// bytes choose the size, the channel count and how the rest become pixels:
// taken as they are (noise), as runs of one pixel (flat areas, long
// matches), as rows that mostly repeat the row above with a few pixels
// changed (dithering, short matches) or as indices into a few colours.
// A channel count other than 3 or 4 must be refused with an empty output.

namespace {

constexpr size_t kHeaderBytes = 5;

struct Shape {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  unsigned style;
};

Shape ShapeOf(const uint8_t* data) {
  const uint32_t width = 1 + (data[0] | (data[1] << 8)) % 700u;
  return {width, 1 + data[2] % 48u, 2 + data[3] % 4u, data[4] % 4u};
}

// Cycles through the bytes; an empty source gives zeros.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return size_ == 0 ? 0 : data_[at_++ % size_]; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::vector<uint8_t> Pixels(const Shape& shape, ByteSource& source) {
  const size_t pixel_count = size_t{shape.width} * shape.height;
  const size_t row_bytes = size_t{shape.width} * shape.channels;
  std::vector<uint8_t> pixels(pixel_count * shape.channels);
  uint8_t palette[4][8];  // room for the widest pixel asked for
  for (auto& colour : palette) {
    for (uint8_t& byte : colour) byte = source.Next();
  }
  for (size_t pixel = 0; pixel < pixel_count;) {
    uint8_t* at = &pixels[pixel * shape.channels];
    switch (shape.style) {
      case 0:  // noise
        for (uint32_t c = 0; c < shape.channels; ++c) at[c] = source.Next();
        ++pixel;
        break;
      case 1: {  // runs of one colour
        const size_t run = std::min<size_t>(1 + source.Next() % 64, pixel_count - pixel);
        const uint8_t* colour = palette[source.Next() % 4];
        for (size_t i = 0; i < run; ++i, ++pixel) {
          std::memcpy(&pixels[pixel * shape.channels], colour, shape.channels);
        }
        break;
      }
      case 2:  // the row above with sparse changes
        if (pixel >= shape.width && source.Next() % 8 != 0) {
          std::memcpy(at, at - row_bytes, shape.channels);
        } else {
          std::memcpy(at, palette[source.Next() % 4], shape.channels);
        }
        ++pixel;
        break;
      default:  // a few colours
        std::memcpy(at, palette[source.Next() % 4], shape.channels);
        ++pixel;
        break;
    }
  }
  return pixels;
}

bool DecodeWithLibpng(const std::vector<uint8_t>& png, const Shape& shape, std::vector<uint8_t>* pixels) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return false;
  if (reader.width != shape.width || reader.height != shape.height) {
    png_image_free(&reader);
    return false;
  }
  reader.format = shape.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  pixels->assign(size_t{shape.width} * shape.height * shape.channels, 0);
  const bool ok = png_image_finish_read(&reader, nullptr, pixels->data(), 0, nullptr);
  png_image_free(&reader);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const Shape shape = ShapeOf(data);
  ByteSource source(data + kHeaderBytes, size - kHeaderBytes);
  const std::vector<uint8_t> pixels = Pixels(shape, source);

  std::vector<uint8_t> png = {1, 2, 3};
  const bool encoded =
      fpng::fpng_encode_image_to_memory(pixels.data(), shape.width, shape.height, shape.channels, png);
  if (shape.channels != 3 && shape.channels != 4) {
    if (encoded || !png.empty()) __builtin_trap();
    return 0;
  }
  if (!encoded) __builtin_trap();

  std::vector<uint8_t> decoded;
  if (!DecodeWithLibpng(png, shape, &decoded)) __builtin_trap();
  if (decoded != pixels) __builtin_trap();
  return 0;
}
