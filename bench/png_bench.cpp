// PNG encoding of viewer-sized frames: our encoder against a PNG written with
// libdeflate at level 1 (sub filter) and against libpng at compression level
// 1, on the same frames in one run. The frames are synthetic renders (a lit
// sphere, flat-shaded faces and grid lines on a flat background), the same
// kind of scene shaded smoothly and dithered down to 8 bits, and noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>

#include "mcp/viewers/png/png_encoder.h"

namespace {

// One frame of 8-bit samples, row-major, channels bytes per pixel with no row padding, so pixels
// holds width × height × channels bytes; the same frame is the input to all three encoders.
struct Frame {
  uint32_t width;
  uint32_t height;
  uint32_t channels;
  std::vector<uint8_t> pixels;
};

void SetPixel(Frame& frame, uint32_t x, uint32_t y, double r, double g, double b) {
  uint8_t* p = &frame.pixels[(size_t{y} * frame.width + x) * frame.channels];
  p[0] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
  p[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
  p[2] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
  if (frame.channels == 4) p[3] = 255;
}

// Draws in layers, each later layer overwriting what is under it: a flat background, floor grid
// lines over the lowest quarter, a box, then the sphere. Sizes follow scale = height / 600, so at
// 1080 rows the grid columns fall every 72 pixels (40 × 1.8) and the sphere's radius is 378.
Frame RenderedFrame(uint32_t width, uint32_t height, uint32_t channels) {
  Frame frame{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
  for (size_t i = 0; i < frame.pixels.size(); i += channels) {
    frame.pixels[i] = 38, frame.pixels[i + 1] = 41, frame.pixels[i + 2] = 51;
  }
  const double scale = height / 600.0;
  // Grid lines on the "floor".
  for (uint32_t y = height * 3 / 4; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // A floor pixel is on the grid when its column is a multiple of the scaled spacing or its
      // row, counted from the floor's top edge, is a multiple of 25, so the floor's first row is
      // always a line.
      if (x % static_cast<uint32_t>(40 * scale) == 0 || (y - height * 3 / 4) % 25 == 0) {
        SetPixel(frame, x, y, 90, 94, 104);
      }
    }
  }
  // A box: three flat-shaded faces.
  const double bx = width * 0.68, by = height * 0.55, size = 120 * scale;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double u = x - bx, v = y - by;
      // The front face is a size × size square with its top-left corner at (bx, by); the other two
      // branches are parallelograms sheared to its right and above it, each in its own flat
      // colour, and a pixel takes the first branch that holds.
      if (u >= 0 && u < size && v >= 0 && v < size) SetPixel(frame, x, y, 170, 60, 50);
      else if (u >= size && u < size * 1.4 && v >= (u - size) * -0.6 && v < size + (u - size) * -0.6)
        SetPixel(frame, x, y, 120, 40, 35);
      else if (v < 0 && v >= -size * 0.4 && u >= -v * 1.0 && u < size - v * 1.0)
        SetPixel(frame, x, y, 210, 90, 80);
    }
  }
  // A lit sphere with a highlight.
  const double cx = width * 0.38, cy = height * 0.45, radius = 210 * scale;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // nx and ny are the offset from the centre in radii and nz completes a unit normal, so
      // diffuse is the normal's dot product with a fixed light direction and the specular term
      // raises a second dot product to the 40th power for a small highlight; sums above 255 are
      // clipped by SetPixel.
      const double nx = (x - cx) / radius, ny = (y - cy) / radius, d2 = nx * nx + ny * ny;
      if (d2 >= 1.0) continue;
      const double nz = std::sqrt(1.0 - d2);
      const double diffuse = std::max(0.0, -0.45 * nx - 0.55 * ny + 0.70 * nz);
      const double specular = std::pow(std::max(0.0, -0.2 * nx - 0.3 * ny + 0.93 * nz), 40);
      SetPixel(frame, x, y, 30 + 180 * diffuse + 255 * specular, 70 + 140 * diffuse + 255 * specular,
               120 + 120 * diffuse + 255 * specular);
    }
  }
  return frame;
}

// A smoothly shaded scene (a graded sky, a lit sphere) quantised through a
// 4x4 ordered dither, as renderers do to avoid banding: neighbouring pixels
// flip between two adjacent levels, so one-pixel repeats are common and long
// runs rare.
Frame DitheredFrame(uint32_t width, uint32_t height, uint32_t channels) {
  static constexpr double kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9},
                                          {15, 7, 13, 5}};
  Frame frame{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
  const double cx = width * 0.42, cy = height * 0.5, radius = 0.38 * height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Outside the sphere the colour is a vertical gradient running from the top row to the
      // bottom.
      const double sky = static_cast<double>(y) / height;
      double r = 40 + 30 * sky, g = 44 + 36 * sky, b = 60 + 50 * sky;
      const double nx = (x - cx) / radius, ny = (y - cy) / radius, d2 = nx * nx + ny * ny;
      if (d2 < 1.0) {
        const double nz = std::sqrt(1.0 - d2);
        const double diffuse = std::max(0.0, -0.45 * nx - 0.55 * ny + 0.70 * nz);
        const double specular = std::pow(std::max(0.0, -0.2 * nx - 0.3 * ny + 0.93 * nz), 40);
        r = 30 + 180 * diffuse + 255 * specular;
        g = 70 + 140 * diffuse + 255 * specular;
        b = 120 + 120 * diffuse + 255 * specular;
      }
      // The threshold is (k + 0.5) / 16 for the pattern entry k, between 1/32 and 31/32, and
      // SetPixel's truncation turns value plus threshold into one of two adjacent levels: 100.3
      // stays 100 where k is 0 (0.03125) and becomes 101 where k is 12 (0.78125).
      const double threshold = (kBayer[y % 4][x % 4] + 0.5) / 16;
      SetPixel(frame, x, y, r + threshold, g + threshold, b + threshold);
    }
  }
  return frame;
}

// Fills the frame eight bytes at a time from a generator with a fixed seed, so every run encodes
// the same incompressible data, alpha included. Bytes after the last whole group of eight stay
// zero, though every size FrameArgs asks for is a multiple of eight (800 × 600 × 3 is 1,440,000).
Frame NoiseFrame(uint32_t width, uint32_t height, uint32_t channels) {
  Frame frame{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
  std::mt19937_64 random(7);
  for (size_t i = 0; i + 8 <= frame.pixels.size(); i += 8) {
    const uint64_t bits = random();
    std::memcpy(&frame.pixels[i], &bits, 8);
  }
  return frame;
}

// The values double as the first benchmark argument, 0 rendered, 1 noise, 2 dithered, so
// reordering them changes what each argument means.
enum FrameKind { kRendered, kNoise, kDithered };

Frame MakeFrame(FrameKind kind, uint32_t width, uint32_t height, uint32_t channels) {
  switch (kind) {
    case kRendered: return RenderedFrame(width, height, channels);
    case kNoise: return NoiseFrame(width, height, channels);
    case kDithered: return DitheredFrame(width, height, channels);
  }
  // Reached only for a value outside the enumeration, which yields an empty frame.
  return {};
}

// Builds each frame once per kind and size and hands it to the later benchmarks, so the three
// encoders see identical bytes and building frames stays out of every timing. The key is the four
// numbers joined by slashes, e.g. "2/1920/1080/4", found by a linear search over the few entries.
const Frame& GetFrame(FrameKind kind, uint32_t width, uint32_t height, uint32_t channels) {
  static std::vector<std::pair<std::string, Frame>> frames;
  const std::string key = std::to_string(kind) + "/" + std::to_string(width) + "/" +
                          std::to_string(height) + "/" + std::to_string(channels);
  for (const auto& [name, frame] : frames) {
    if (name == key) return frame;
  }
  frames.emplace_back(key, MakeFrame(kind, width, height, channels));
  return frames.back().second;
}

// libpng reads the file back; a broken encoder cannot post a time.
bool DecodesTo(const std::vector<uint8_t>& png, const Frame& frame) {
  // Uses libpng's simplified reading API: the header is read first, then format asks for 8-bit RGB
  // or RGBA whatever the file stores, and a row stride of 0 means packed rows, so the result
  // compares directly with frame.pixels.
  png_image reader;
  std::memset(&reader, 0, sizeof reader);
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return false;
  reader.format = frame.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(frame.pixels.size());
  // Checking the size first skips the full read of a file with the wrong dimensions; the reader is
  // freed either way, and the pixels must then match byte for byte.
  const bool ok = reader.width == frame.width && reader.height == frame.height &&
                  png_image_finish_read(&reader, nullptr, pixels.data(), 0, nullptr);
  png_image_free(&reader);
  return ok && pixels == frame.pixels;
}

// PNG stores its integers most significant byte first: 800 (0x00000320) is written as 00 00 03 20.
void PutBigEndian32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// Appends a chunk: four length bytes, the four-letter type, the data and a CRC-32 of type and
// data, 12 bytes plus the data in all. The vector is grown before any write, so every pointer into
// it is taken after the resize; an empty chunk such as IEND gets length 0 and the CRC of its type
// alone.
void AppendChunk(std::vector<uint8_t>& png, const char* type, const uint8_t* data, size_t size) {
  const size_t at = png.size();
  png.resize(at + 12 + size);
  PutBigEndian32(&png[at], static_cast<uint32_t>(size));
  std::memcpy(&png[at + 4], type, 4);
  if (size > 0) std::memcpy(&png[at + 8], data, size);
  PutBigEndian32(&png[at + 8 + size],
                 static_cast<uint32_t>(libdeflate_crc32(0, &png[at + 4], 4 + size)));
}

// The peer: sub-filtered rows compressed by libdeflate at level 1.
class LibdeflatePng {
 public:
  // Owns one level-1 compressor for its lifetime; filtered_ and zlib_ keep their capacity between
  // calls, so after the first encode the timed loop reuses the same buffers.
  LibdeflatePng() : compressor_(libdeflate_alloc_compressor(1)) {}
  ~LibdeflatePng() { libdeflate_free_compressor(compressor_); }

  void Encode(const Frame& frame, std::vector<uint8_t>& png) {
    const size_t row_bytes = size_t{frame.width} * frame.channels;
    // Each row becomes filter-type byte 1 (Sub) followed by every byte's difference from the same
    // channel one pixel to the left, modulo 256; the first pixel has no left neighbour and is
    // copied as is. With three channels, 10 20 30 | 12 25 29 becomes 1 10 20 30 2 5 255.
    filtered_.resize(frame.height * (row_bytes + 1));
    for (uint32_t y = 0; y < frame.height; ++y) {
      const uint8_t* row = &frame.pixels[y * row_bytes];
      uint8_t* out = &filtered_[y * (row_bytes + 1)];
      out[0] = 1;
      std::memcpy(out + 1, row, frame.channels);
      for (size_t i = frame.channels; i < row_bytes; ++i) {
        out[1 + i] = static_cast<uint8_t>(row[i] - row[i - frame.channels]);
      }
    }
    // The bound sizes the buffer for the worst case; the second resize shrinks it to the byte
    // count the compressor reports.
    zlib_.resize(libdeflate_zlib_compress_bound(compressor_, filtered_.size()));
    zlib_.resize(libdeflate_zlib_compress(compressor_, filtered_.data(), filtered_.size(),
                                          zlib_.data(), zlib_.size()));
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(kSignature, kSignature + 8);
    // IHDR holds width, height, bit depth 8 and colour type 6 (RGBA) or 2 (RGB); the
    // zero-initialised last three bytes select the standard compression, the standard filter
    // method and no interlacing.
    uint8_t header[13] = {};
    PutBigEndian32(header, frame.width);
    PutBigEndian32(header + 4, frame.height);
    header[8] = 8;
    header[9] = frame.channels == 4 ? 6 : 2;
    AppendChunk(png, "IHDR", header, sizeof header);
    AppendChunk(png, "IDAT", zlib_.data(), zlib_.size());
    AppendChunk(png, "IEND", nullptr, 0);
  }

 private:
  libdeflate_compressor* compressor_;
  std::vector<uint8_t> filtered_;
  std::vector<uint8_t> zlib_;
};

void EncodeWithLibpng(const Frame& frame, std::vector<uint8_t>& png) {
  // The write callback appends, so the vector is cleared first; the captureless lambda converts to
  // the plain function pointer libpng takes, and png itself travels as the I/O pointer.
  png.clear();
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  png_set_write_fn(
      writer, &png,
      [](png_structp p, png_bytep data, size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  // Level 1 matches the libdeflate peer; no filters are set, so the rows get libpng's default
  // filtering.
  png_set_compression_level(writer, 1);
  png_set_IHDR(writer, info, frame.width, frame.height, 8,
               frame.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  const size_t row_bytes = size_t{frame.width} * frame.channels;
  // Rows are handed over one at a time straight from frame.pixels, packed row_bytes apart.
  for (uint32_t y = 0; y < frame.height; ++y) {
    png_write_row(writer, &frame.pixels[y * row_bytes]);
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
}

enum class Encoder { kOurs, kLibdeflate, kLibpng };

// Args: frame (0 rendered, 1 noise, 2 dithered), width, height, channels.
template <Encoder kEncoder>
void BM_EncodePng(benchmark::State& state) {
  // The four arguments come from FrameArgs in the order frame kind, width, height, channels.
  const Frame& frame = GetFrame(static_cast<FrameKind>(state.range(0)),
                                static_cast<uint32_t>(state.range(1)),
                                static_cast<uint32_t>(state.range(2)),
                                static_cast<uint32_t>(state.range(3)));
  std::vector<uint8_t> png;
  // Constructed for every encoder but used only in the libdeflate case; being outside the loop,
  // its allocation is never timed.
  LibdeflatePng libdeflate;
  auto encode = [&] {
    // kEncoder is a template argument, so each instantiation only ever runs one branch.
    switch (kEncoder) {
      case Encoder::kOurs:
        fpng::fpng_encode_image_to_memory(frame.pixels.data(), frame.width, frame.height,
                                          frame.channels, png);
        break;
      case Encoder::kLibdeflate:
        libdeflate.Encode(frame, png);
        break;
      case Encoder::kLibpng:
        EncodeWithLibpng(frame, png);
        break;
    }
  };
  // One untimed encode is decoded back and compared with the frame; on a mismatch the benchmark
  // reports an error and posts no time.
  encode();
  if (!DecodesTo(png, frame)) {
    state.SkipWithError("the PNG does not decode to the frame");
    return;
  }
  // The png vector is reused, so after the loop it holds the output of the last encode.
  for (auto _ : state) {
    encode();
    benchmark::DoNotOptimize(png.data());
  }
  // Throughput counts the raw pixel bytes, and percent_of_raw compares the last PNG with them: a
  // 144,000-byte file from an 800 × 600 × 3 frame (1,440,000 bytes) gives 10.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.pixels.size()));
  state.counters["png_bytes"] = static_cast<double>(png.size());
  state.counters["percent_of_raw"] = 100.0 * png.size() / frame.pixels.size();
}

// Registers twelve argument sets, three frame kinds by two sizes by three or four channels, with
// the kind varying slowest; each of the three encoders below gets all twelve.
void FrameArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"frame", "w", "h", "ch"});
  for (int kind : {kRendered, kNoise, kDithered}) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}}) {
      for (int channels : {3, 4}) b->Args({kind, w, h, channels});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

// Each encoder runs under a short name of its own instead of the spelled-out template name.
BENCHMARK(BM_EncodePng<Encoder::kOurs>)->Name("BM_EncodePng/ours")->Apply(FrameArgs);
BENCHMARK(BM_EncodePng<Encoder::kLibdeflate>)->Name("BM_EncodePng/libdeflate_l1")->Apply(FrameArgs);
BENCHMARK(BM_EncodePng<Encoder::kLibpng>)->Name("BM_EncodePng/libpng_l1")->Apply(FrameArgs);

}  // namespace
