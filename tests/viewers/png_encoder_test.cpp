#include "mcp/viewers/png/png_encoder.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

namespace {

struct Image {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  std::vector<uint8_t> pixels;

  uint8_t* Pixel(uint32_t x, uint32_t y) { return &pixels[(size_t{y} * width + x) * channels]; }
};

Image Blank(uint32_t width, uint32_t height, uint32_t channels) {
  return {width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
}

Image Flat(uint32_t width, uint32_t height, uint32_t channels) {
  Image image = Blank(width, height, channels);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = "\x30\x60\x90\xC8"[i % channels];
  return image;
}

Image Gradient(uint32_t width, uint32_t height, uint32_t channels) {
  Image image = Blank(width, height, channels);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.Pixel(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1u, width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1u, height - 1));
      p[2] = static_cast<uint8_t>((x + y) * 3);
      if (channels == 4) p[3] = static_cast<uint8_t>(255 - x);
    }
  }
  return image;
}

Image Noise(uint32_t width, uint32_t height, uint32_t channels) {
  Image image = Blank(width, height, channels);
  std::mt19937 random(width * 7919 + height);
  for (uint8_t& byte : image.pixels) byte = static_cast<uint8_t>(random());
  return image;
}

// What a viewer shows: a flat background, a shaded sphere with a hard
// silhouette, and a one-pixel frame; alpha is 0 outside the sphere.
Image Rendered(uint32_t width, uint32_t height, uint32_t channels) {
  Image image = Blank(width, height, channels);
  const double cx = width * 0.5;
  const double cy = height * 0.45;
  const double radius = std::min(width, height) * 0.35 + 0.5;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.Pixel(x, y);
      const double dx = (x - cx) / radius;
      const double dy = (y - cy) / radius;
      const double d2 = dx * dx + dy * dy;
      if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) {
        p[0] = 255, p[1] = 200, p[2] = 0;
        if (channels == 4) p[3] = 255;
      } else if (d2 < 1.0) {
        const double light = std::max(0.0, -0.4 * dx - 0.5 * dy + 0.77 * std::sqrt(1.0 - d2));
        p[0] = static_cast<uint8_t>(40 + 200 * light);
        p[1] = static_cast<uint8_t>(60 + 150 * light);
        p[2] = static_cast<uint8_t>(180 + 70 * light);
        if (channels == 4) p[3] = 255;
      } else {
        p[0] = 25, p[1] = 28, p[2] = 34;
        if (channels == 4) p[3] = 0;
      }
    }
  }
  return image;
}

// A smooth shading quantised through a 4x4 ordered dither: neighbours flip
// between adjacent levels, so one-pixel repeats are common and long runs rare.
Image Dithered(uint32_t width, uint32_t height, uint32_t channels) {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9},
                                       {15, 7, 13, 5}};
  Image image = Blank(width, height, channels);
  const double cx = width * 0.4;
  const double cy = height * 0.5;
  const double radius = std::min(width, height) * 0.4 + 0.5;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double dx = (x - cx) / radius;
      const double dy = (y - cy) / radius;
      const double d2 = dx * dx + dy * dy;
      const double shade = d2 < 1.0 ? 90 + 120 * std::sqrt(1.0 - d2) : 40 + 30.0 * y / height;
      const double threshold = (kBayer[y % 4][x % 4] + 0.5) / 16;
      uint8_t* p = image.Pixel(x, y);
      p[0] = static_cast<uint8_t>(shade + threshold);
      p[1] = static_cast<uint8_t>(shade * 0.8 + 20 + threshold);
      p[2] = static_cast<uint8_t>(shade * 0.6 + 60 + threshold);
      if (channels == 4) p[3] = static_cast<uint8_t>(d2 < 1.0 ? 255 : 128 + threshold);
    }
  }
  return image;
}

std::vector<uint8_t> Encode(const Image& image) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(fpng::fpng_encode_image_to_memory(image.pixels.data(), image.width, image.height,
                                                image.channels, png));
  return png;
}

uint32_t BigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

// Walks the chunks, checking every CRC, and inflates the image data with
// libdeflate, which also checks the zlib checksum. Returns the filtered rows,
// or a failure message.
std::string InflateImageData(const std::vector<uint8_t>& png, size_t expected_size,
                             std::vector<uint8_t>* filtered) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return "bad signature";
  std::vector<uint8_t> zlib;
  std::string types;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndian32(&png[at]);
    if (at + 12 + length > png.size()) return "chunk runs past the end";
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, &png[at + 4], 4 + length));
    if (crc != BigEndian32(&png[at + 8 + length])) return "bad CRC in " + type;
    if (type == "IDAT") zlib.insert(zlib.end(), &png[at + 8], &png[at + 8 + length]);
    types += type + " ";
    at += 12 + length;
  }
  if (at != png.size()) return "bytes after the last chunk";
  if (types != "IHDR IDAT IEND ") return "chunks: " + types;

  filtered->assign(expected_size, 0);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  size_t actual = 0;
  const libdeflate_result result = libdeflate_zlib_decompress(
      inflater, zlib.data(), zlib.size(), filtered->data(), filtered->size(), &actual);
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS) return "inflate failed: " + std::to_string(result);
  if (actual != expected_size) return "inflated " + std::to_string(actual) + " bytes";
  return "";
}

// Decodes with libpng (zlib's inflater) into the given layout.
bool DecodeWithLibpng(const std::vector<uint8_t>& png, uint32_t channels, Image* decoded) {
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return false;
  reader.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  *decoded = Blank(reader.width, reader.height, channels);
  const bool ok = png_image_finish_read(&reader, nullptr, decoded->pixels.data(), 0, nullptr);
  png_image_free(&reader);
  return ok;
}

void ExpectDecodesTo(const std::vector<uint8_t>& png, const Image& image) {
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(BigEndian32(&png[16]), image.width);
  EXPECT_EQ(BigEndian32(&png[20]), image.height);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], image.channels == 4 ? 6 : 2);

  std::vector<uint8_t> filtered;
  ASSERT_EQ(InflateImageData(png, size_t{image.height} * (1 + image.width * image.channels),
                             &filtered),
            "");
  Image decoded;
  ASSERT_TRUE(DecodeWithLibpng(png, image.channels, &decoded));
  ASSERT_EQ(decoded.width, image.width);
  ASSERT_EQ(decoded.height, image.height);
  EXPECT_TRUE(decoded.pixels == image.pixels) << "decoded pixels differ";
}

// The size of the file when the rows are stored uncompressed.
size_t StoredFileSize(const Image& image) {
  const size_t stream = size_t{image.height} * (1 + image.width * image.channels);
  return 8 + 25 + 12 + 2 + stream + (stream + 65534) / 65535 * 5 + 4 + 12;
}

using Generator = Image (*)(uint32_t, uint32_t, uint32_t);

TEST(PngEncoderTest, EveryImageDecodesToItsExactPixels) {
  const struct {
    const char* name;
    Generator make;
  } kContents[] = {{"flat", Flat},         {"gradient", Gradient}, {"noise", Noise},
                   {"rendered", Rendered}, {"dithered", Dithered}};
  const struct {
    uint32_t width, height;
  } kSizes[] = {{1, 1}, {2, 1}, {1, 5}, {3, 7}, {257, 13}, {64, 64}, {801, 3}, {333, 250}};
  for (const auto& content : kContents) {
    for (const auto& size : kSizes) {
      for (uint32_t channels : {3u, 4u}) {
        SCOPED_TRACE(std::string(content.name) + " " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + "x" + std::to_string(channels));
        const Image image = content.make(size.width, size.height, channels);
        const std::vector<uint8_t> png = Encode(image);
        ExpectDecodesTo(png, image);
        EXPECT_LE(png.size(), StoredFileSize(image));
      }
    }
  }
}

// Runs are cut into matches of at most 258 bytes without leaving a remainder
// shorter than a match; these widths put a flat row's run around 258 and 516.
TEST(PngEncoderTest, FlatRowsAroundTheLongestMatchDecode) {
  const struct {
    uint32_t channels;
    uint32_t width;
  } kCases[] = {{3, 86}, {3, 87}, {3, 88}, {3, 89}, {3, 173}, {3, 174}, {3, 175},
                {4, 64}, {4, 65}, {4, 66}, {4, 67}, {4, 130}, {4, 131}, {4, 132}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.channels));
    const Image image = Flat(c.width, 9, c.channels);
    ExpectDecodesTo(Encode(image), image);
  }
}

// Only runs of 8 bytes or more become matches, and the tokenizer looks for
// their starts a window at a time: runs one byte either side of that length,
// at the start, the window edges and the end of a row, all decode.
TEST(PngEncoderTest, RunsAroundTheShortestMatchTakenDecode) {
  const uint32_t width = 100;
  const uint32_t height = 16;
  for (uint32_t channels : {3u, 4u}) {
    const size_t row_bytes = size_t{width} * channels;
    for (size_t length : {3u, 7u, 8u, 9u, 16u, 17u, 24u, 25u, 31u, 32u, 33u, 40u}) {
      for (size_t start : {size_t{channels}, size_t{channels + 1}, size_t{23}, size_t{24},
                           size_t{25}, size_t{47}, size_t{48}, row_bytes - length}) {
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(length) +
                     " bytes from " + std::to_string(start));
        // Four values with no pixel like the one before it, except the run.
        std::vector<uint8_t> pattern(row_bytes);
        for (size_t i = 0; i < row_bytes; ++i) pattern[i] = static_cast<uint8_t>(i / channels % 4);
        for (size_t i = start; i < start + length; ++i) pattern[i] = pattern[i - channels];
        // Each row is the one above plus the pattern, so every row filters
        // to the pattern.
        Image image = Blank(width, height, channels);
        for (uint32_t y = 0; y < height; ++y) {
          for (size_t i = 0; i < row_bytes; ++i) {
            image.pixels[y * row_bytes + i] = static_cast<uint8_t>((y + 1) * pattern[i]);
          }
        }
        const std::vector<uint8_t> png = Encode(image);
        ExpectDecodesTo(png, image);
        EXPECT_LT(png.size(), StoredFileSize(image) / 2);
      }
    }
  }
}

TEST(PngEncoderTest, CompressesWhatCompressesAndNeverGrowsNoise) {
  for (uint32_t channels : {3u, 4u}) {
    SCOPED_TRACE(channels);
    const Image flat = Flat(800, 600, channels);
    EXPECT_LT(Encode(flat).size(), 4000u);
    const Image rendered = Rendered(800, 600, channels);
    EXPECT_LT(Encode(rendered).size(), rendered.pixels.size() / 8);
    // Large enough for the literals to be coded in pairs.
    const Image dithered = Dithered(800, 600, channels);
    const std::vector<uint8_t> dithered_png = Encode(dithered);
    ExpectDecodesTo(dithered_png, dithered);
    EXPECT_LT(dithered_png.size(), dithered.pixels.size() / 3);
    // Noise is stored as it is, which the exact size shows.
    const Image noise = Noise(800, 600, channels);
    EXPECT_EQ(Encode(noise).size(), StoredFileSize(noise));
  }
}

// The code is built from every 4th row; rows in between may hold values the
// sample never saw, or be far less compressible than the sample promised.
TEST(PngEncoderTest, RowsTheSampleMissesStillEncode) {
  for (uint32_t channels : {3u, 4u}) {
    SCOPED_TRACE(channels);
    // Flat, with every byte value in a few rows the sample skips.
    Image rare = Flat(300, 64, channels);
    for (uint32_t y : {5u, 22u, 63u}) {
      for (uint32_t i = 0; i < 256; ++i) rare.Pixel(i / channels, y)[i % channels] = uint8_t(i);
    }
    const std::vector<uint8_t> rare_png = Encode(rare);
    ExpectDecodesTo(rare_png, rare);
    EXPECT_LT(rare_png.size(), rare.pixels.size() / 10);

    // Sampled rows differ from the row above by a few small values, the
    // others are noise: the code gives noise bytes long codes, the
    // prediction fails, and the rows are stored.
    Image deceptive = Noise(300, 64, channels);
    const size_t row_bytes = size_t{300} * channels;
    for (uint32_t y = 0; y < 64; y += 4) {
      for (size_t i = 0; i < row_bytes; ++i) {
        const uint8_t above = y == 0 ? 0 : deceptive.Pixel(0, y - 1)[i];
        deceptive.Pixel(0, y)[i] = static_cast<uint8_t>(above + i % 16);
      }
    }
    const std::vector<uint8_t> deceptive_png = Encode(deceptive);
    ExpectDecodesTo(deceptive_png, deceptive);
    EXPECT_EQ(deceptive_png.size(), StoredFileSize(deceptive));
  }
}

// The capture compares PNG bytes to spot identical frames, so the bytes must
// depend on the pixels alone, not on what the vector held before.
TEST(PngEncoderTest, SamePixelsGiveSameBytesWhateverTheVectorHeld) {
  const Image rendered = Rendered(120, 90, 4);
  const std::vector<uint8_t> fresh = Encode(rendered);

  const Image large = Noise(640, 480, 3);
  std::vector<uint8_t> reused;
  ASSERT_TRUE(fpng::fpng_encode_image_to_memory(large.pixels.data(), large.width, large.height, 3,
                                                reused));
  const size_t large_capacity = reused.capacity();
  ASSERT_TRUE(fpng::fpng_encode_image_to_memory(rendered.pixels.data(), rendered.width,
                                                rendered.height, 4, reused));
  EXPECT_TRUE(reused == fresh);
  EXPECT_EQ(reused.capacity(), large_capacity);

  std::vector<uint8_t> junk(fresh.size() * 3, 0xAB);
  ASSERT_TRUE(fpng::fpng_encode_image_to_memory(rendered.pixels.data(), rendered.width,
                                                rendered.height, 4, junk));
  EXPECT_TRUE(junk == fresh);
}

TEST(PngEncoderTest, RejectsWhatNoPngCanHold) {
  const std::vector<uint8_t> pixels(64, 1);
  const struct {
    const char* name;
    const void* pixels;
    uint32_t width, height, channels;
  } kCases[] = {
      {"no pixels", nullptr, 2, 2, 3},
      {"no channels", pixels.data(), 2, 2, 0},
      {"grey", pixels.data(), 2, 2, 1},
      {"grey and alpha", pixels.data(), 2, 2, 2},
      {"five channels", pixels.data(), 2, 2, 5},
      {"no width", pixels.data(), 0, 2, 3},
      {"no height", pixels.data(), 2, 0, 3},
      {"width past the format's limit", pixels.data(), 0x80000000u, 1, 3},
      {"height past the format's limit", pixels.data(), 1, 0x80000000u, 3},
      {"more than one image-data chunk holds", pixels.data(), 0x7FFFFFFF, 1, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(10, 0xAB);
    EXPECT_FALSE(fpng::fpng_encode_image_to_memory(c.pixels, c.width, c.height, c.channels, out));
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
