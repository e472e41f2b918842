#include "tesk/render/rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tesk/core/huge_pages.h"
#include "tesk/render/view_matrices.h"

namespace Qorn {

namespace {

// Screen positions are snapped to 1/256 pixel, so coverage is decided in
// exact integer arithmetic and neighbouring triangles meet without gaps or
// double cover.
constexpr int kSubpixelBits = 8;
constexpr float kSubpixelScale = 1 << kSubpixelBits;

// Triangles are filled tile by tile, one tile per task, so that threads never
// share a pixel; vertices and triangles are prepared in fixed chunks.
constexpr int kTileSize = 256;
// Chunks are small enough that a mesh of 100,000 triangles gives every
// thread of a small machine a dozen, so none waits long for the last.
constexpr size_t kChunkSize = size_t{1} << 12;
// Each chunk of triangles has a bin per tile, so the chunks of a huge mesh
// grow to keep their bins few next to the mesh.
constexpr size_t kMostTriangleChunks = 1024;
// Vertices are prepared this many at a time, each component in an array of
// its own, so that every step runs on a whole block in vector registers.
constexpr size_t kVertexBlock = 8;
constexpr float kSnapLimit = 1 << 30;
// How many binned triangles ahead a tile asks for a triangle's corner numbers.
constexpr size_t kPrefetchAhead = 16;
// Marks a binned triangle that crosses the view volume's border; it is clipped
// in every tile, as where its pieces land is known only after clipping.
constexpr uint32_t kClipped = uint32_t{1} << 31;

constexpr float kAmbient = 0.3f;
constexpr float kDiffuse = 0.7f;

uint8_t ToByte(float channel) {
  if (!(channel > 0)) return 0;  // NaN too, from data with broken normals
  return static_cast<uint8_t>(std::min(channel, 1.0f) * 255.0f + 0.5f);
}

data::Color Mix(const data::Color& a, const data::Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Signed distances to the six planes of the view volume; inside where all
// are >= 0.
void PlaneDistances(float x, float y, float z, float w, float out[6]) {
  out[0] = w + x;
  out[1] = w - x;
  out[2] = w + y;
  out[3] = w - y;
  out[4] = w + z;
  out[5] = w - z;
}

int OutsideMask(float x, float y, float z, float w) {
  float distances[6];
  PlaneDistances(x, y, z, w, distances);
  int mask = 0;
  for (int plane = 0; plane < 6; ++plane)
    if (!(distances[plane] >= 0)) mask |= 1 << plane;
  // The eye point itself (w = 0) passes every plane but cannot be projected.
  if (!(w > 0)) mask |= 1 << 6;
  return mask;
}

// a when choose is 1, b when it is 0. In integer operations, so that a loop
// of them runs in vector registers: the compiler keeps a ?: between floats
// as a branch.
float Select(uint32_t choose, float a, float b) {
  const uint32_t mask = 0u - choose;
  return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

int64_t Snap(float pixels) {
  const float scaled = pixels * kSubpixelScale;
  return static_cast<int64_t>(scaled + (scaled >= 0 ? 0.5f : -0.5f));
}

// The pixel columns (or rows) whose centres lie in [low, high], in 1/256
// pixel units, cut to [0, limit).
struct PixelSpan {
  int first, last;  // empty when first > last
};
PixelSpan CentresWithin(int64_t low, int64_t high, int limit) {
  const int64_t half = 1 << (kSubpixelBits - 1);
  const int64_t first = -((half - low) >> kSubpixelBits);  // the smallest p with p * 256 + 128 >= low
  const int64_t last = (high - half) >> kSubpixelBits;
  return {static_cast<int>(std::max<int64_t>(first, 0)), static_cast<int>(std::min<int64_t>(last, limit - 1))};
}

size_t ChunkCount(size_t items, size_t chunkSize) { return (items + chunkSize - 1) / chunkSize; }

size_t TriangleChunkSize(size_t triangles) {
  return std::max(kChunkSize, (triangles + kMostTriangleChunks - 1) / kMostTriangleChunks);
}

// A big mesh's scratch is fresh memory every frame; huge pages make first
// touching it cheap.
template <typename T>
void SizeScratch(std::vector<T>& items, size_t count) {
  if (items.capacity() < count) {
    std::vector<T>().swap(items);
    items.reserve(count);
    PreferHugePages(items.data(), count * sizeof(T));
  }
  items.resize(count);
}

}  // namespace

struct Rasterizer::MeshPass {
  const data::TriangleMesh& mesh;
  std::span<const data::Color> vertexColors;
  data::Color color;
  Shading shading;
  bool perVertexColors;
  bool shadedPerVertex;  // the scratch's colours hold every vertex's colour
  size_t chunkSize;       // triangles per chunk
  size_t chunks;
};

Rasterizer::Rasterizer(FrameImage& image, const VWorldView& view, ThreadPool& pool)
    : Rasterizer(image, view, ownScratch_, pool) {}

Rasterizer::Rasterizer(FrameImage& image, const VWorldView& view, RasterScratch& scratch, ThreadPool& pool)
    : image_(image),
      pool_(pool),
      tileColumns_(static_cast<size_t>((image.width + kTileSize - 1) / kTileSize)),
      tileRows_(static_cast<size_t>((image.height + kTileSize - 1) / kTileSize)),
      scratch_(scratch) {
  const Matrix4 worldToClip = ProjectionMatrix(view) * ViewMatrix(view.camera);
  for (int i = 0; i < 16; ++i) matrix_[i] = static_cast<float>(worldToClip.m[i]);
  const VVector3& forward = view.camera.forward;
  towardViewer_ = data::Normalize(data::Vec3{static_cast<float>(-forward.x), static_cast<float>(-forward.y),
                                             static_cast<float>(-forward.z)});
}

Rasterizer::ClipVertex Rasterizer::toClip(data::Vec3 p, data::Color color) const {
  const float* m = matrix_;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11], m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15],
          color};
}

Rasterizer::ScreenPoint Rasterizer::toScreen(const ClipVertex& v) const {
  const float inverseW = 1.0f / v.w;
  return {(v.x * inverseW * 0.5f + 0.5f) * image_.width, (0.5f - v.y * inverseW * 0.5f) * image_.height,
          std::clamp(v.z * inverseW * 0.5f + 0.5f, 0.0f, 1.0f)};
}

Rasterizer::RasterVertex Rasterizer::toRaster(const ClipVertex& v) const {
  const ScreenPoint screen = toScreen(v);
  return {Snap(screen.x), Snap(screen.y), screen.z, 1 / v.w, v.color};
}

data::Color Rasterizer::lit(data::Color color, data::Vec3 normal) const {
  const data::Vec3 unit = data::Normalize(normal);
  const float shade = kAmbient + kDiffuse * std::fabs(data::Dot(unit, towardViewer_));
  return {color.r * shade, color.g * shade, color.b * shade, color.a};
}

Rasterizer::PixelRect Rasterizer::tileRect(size_t tile) const {
  const int x0 = static_cast<int>(tile % tileColumns_) * kTileSize;
  const int y0 = static_cast<int>(tile / tileColumns_) * kTileSize;
  return {x0, y0, std::min(image_.width, x0 + kTileSize), std::min(image_.height, y0 + kTileSize)};
}

void Rasterizer::drawTriangles(const data::TriangleMesh& mesh, std::span<const data::Color> vertexColors,
                               data::Color color, Shading shading) {
  const bool perVertexColors = vertexColors.size() == mesh.vertices.size();
  if ((shading == Shading::kSmooth || shading == Shading::kNormalColors) && !mesh.hasNormals())
    shading = Shading::kFlat;
  // Binned triangle numbers keep their top bit for the clipped mark; a mesh
  // that needs it would not fit in memory.
  if (mesh.triangles.size() >= kClipped || tileColumns_ == 0 || tileRows_ == 0) return;
  const bool shadedPerVertex = shading == Shading::kSmooth || shading == Shading::kNormalColors ||
                               (shading == Shading::kUnlit && perVertexColors);
  const size_t chunkSize = TriangleChunkSize(mesh.triangles.size());
  const MeshPass pass{mesh, vertexColors, color, shading, perVertexColors, shadedPerVertex, chunkSize,
                      ChunkCount(mesh.triangles.size(), chunkSize)};

  const size_t vertexCount = mesh.vertices.size();
  SizeScratch(scratch_.outside, vertexCount);
  SizeScratch(scratch_.screen, vertexCount);
  SizeScratch(scratch_.colors, shadedPerVertex ? vertexCount : 0);
  pool_.run(ChunkCount(vertexCount, kChunkSize), [&](size_t chunk) {
    projectVertices(pass, chunk * kChunkSize, std::min(vertexCount, (chunk + 1) * kChunkSize));
  });
  const size_t tiles = tileColumns_ * tileRows_;
  if (scratch_.bins.size() < pass.chunks * tiles) scratch_.bins.resize(pass.chunks * tiles);
  pool_.run(pass.chunks, [&](size_t chunk) { binTriangles(pass, chunk); });
  orderTilesByCost(pass);
  pool_.run(tiles, [&](size_t rank) { drawTile(pass, scratch_.tileOrder[rank]); });
}

void Rasterizer::projectVertices(const MeshPass& pass, size_t begin, size_t end) {
  for (size_t first = begin; first < end; first += kVertexBlock) {
    const size_t count = std::min(kVertexBlock, end - first);
    projectBlock(&pass.mesh.vertices[first], count, &scratch_.outside[first], &scratch_.screen[first]);
    if (pass.shadedPerVertex) shadeBlock(pass, first, count);
  }
}

// Each lane sees the very operations of toClip, OutsideMask and toRaster, in
// their order, so the result is the same bit for bit; lanes past count work
// on zeros and are not stored.
void Rasterizer::projectBlock(const data::Vec3* points, size_t count, uint8_t* outside,
                              ScreenVertex* screen) const {
  float px[kVertexBlock] = {}, py[kVertexBlock] = {}, pz[kVertexBlock] = {};
  for (size_t k = 0; k < count; ++k) {
    px[k] = points[k].x;
    py[k] = points[k].y;
    pz[k] = points[k].z;
  }
  const float* m = matrix_;
  const float width = static_cast<float>(image_.width), height = static_cast<float>(image_.height);
  int32_t masks[kVertexBlock], sx[kVertexBlock], sy[kVertexBlock];
  float sz[kVertexBlock], inverseWs[kVertexBlock];
  for (size_t k = 0; k < kVertexBlock; ++k) {
    const float x = m[0] * px[k] + m[1] * py[k] + m[2] * pz[k] + m[3];
    const float y = m[4] * px[k] + m[5] * py[k] + m[6] * pz[k] + m[7];
    const float z = m[8] * px[k] + m[9] * py[k] + m[10] * pz[k] + m[11];
    const float w = m[12] * px[k] + m[13] * py[k] + m[14] * pz[k] + m[15];
    masks[k] = (w + x >= 0 ? 0 : 1) | (w - x >= 0 ? 0 : 2) | (w + y >= 0 ? 0 : 4) | (w - y >= 0 ? 0 : 8) |
               (w + z >= 0 ? 0 : 16) | (w - z >= 0 ? 0 : 32) | (w > 0 ? 0 : 64);
    const float inverseW = 1.0f / w;
    const float scaledX = (x * inverseW * 0.5f + 0.5f) * width * kSubpixelScale;
    const float scaledY = (0.5f - y * inverseW * 0.5f) * height * kSubpixelScale;
    // Snapped as Snap does: the sign's copy rounds half away from zero just
    // as its choice does. A vertex outside the view volume may land anywhere,
    // or nowhere (NaN), and is never read; the bounds, far beyond any frame,
    // only keep its conversion defined.
    const float roundedX = scaledX + std::copysign(0.5f, scaledX);
    const float roundedY = scaledY + std::copysign(0.5f, scaledY);
    sx[k] = static_cast<int32_t>(std::min(kSnapLimit, std::max(-kSnapLimit, roundedX)));
    sy[k] = static_cast<int32_t>(std::min(kSnapLimit, std::max(-kSnapLimit, roundedY)));
    // Inside the view volume the depth is a number, so this is std::clamp.
    sz[k] = std::min(std::max(z * inverseW * 0.5f + 0.5f, 0.0f), 1.0f);
    inverseWs[k] = inverseW;
  }
  for (size_t k = 0; k < count; ++k) {
    outside[k] = static_cast<uint8_t>(masks[k]);
    screen[k] = {sx[k], sy[k], sz[k], inverseWs[k]};
  }
}

// The colours of vertices first .. first + count as their shading makes them:
// the normals are made unit and lit, lane by lane as in projectBlock, with
// the operations of data::Normalize and lit.
void Rasterizer::shadeBlock(const MeshPass& pass, size_t first, size_t count) {
  data::Color* colors = &scratch_.colors[first];
  data::Color base[kVertexBlock];
  for (size_t k = 0; k < count; ++k) base[k] = pass.perVertexColors ? pass.vertexColors[first + k] : pass.color;
  if (pass.shading == Shading::kUnlit) {
    std::copy_n(base, count, colors);
    return;
  }
  float nx[kVertexBlock] = {}, ny[kVertexBlock] = {}, nz[kVertexBlock] = {};
  for (size_t k = 0; k < count; ++k) {
    const data::Vec3& normal = pass.mesh.normals[first + k];
    nx[k] = normal.x;
    ny[k] = normal.y;
    nz[k] = normal.z;
  }
  // As data::Normalize: a zero or non-finite length leaves the normal as it
  // is, which dividing it by one does too.
  float ux[kVertexBlock], uy[kVertexBlock], uz[kVertexBlock];
  for (size_t k = 0; k < kVertexBlock; ++k) {
    const float length = std::sqrt(nx[k] * nx[k] + ny[k] * ny[k] + nz[k] * nz[k]);
    const uint32_t unitLength = (length > 0.0f ? 1u : 0u) & (length <= std::numeric_limits<float>::max() ? 1u : 0u);
    const float divisor = Select(unitLength, length, 1.0f);
    ux[k] = nx[k] / divisor;
    uy[k] = ny[k] / divisor;
    uz[k] = nz[k] / divisor;
  }
  if (pass.shading == Shading::kNormalColors) {
    for (size_t k = 0; k < count; ++k)
      colors[k] = {ux[k] * 0.5f + 0.5f, uy[k] * 0.5f + 0.5f, uz[k] * 0.5f + 0.5f, base[k].a};
    return;
  }
  const data::Vec3 toward = towardViewer_;
  float shade[kVertexBlock];
  for (size_t k = 0; k < kVertexBlock; ++k)
    shade[k] = kAmbient + kDiffuse * std::fabs(ux[k] * toward.x + uy[k] * toward.y + uz[k] * toward.z);
  for (size_t k = 0; k < count; ++k)
    colors[k] = {base[k].r * shade[k], base[k].g * shade[k], base[k].b * shade[k], base[k].a};
}

std::vector<uint32_t>& Rasterizer::binOf(const MeshPass& pass, size_t chunk, size_t tile) {
  return scratch_.bins[tile * pass.chunks + chunk].triangles;
}

void Rasterizer::binTriangles(const MeshPass& pass, size_t chunk) {
  const size_t tiles = tileColumns_ * tileRows_;
  for (size_t tile = 0; tile < tiles; ++tile) binOf(pass, chunk, tile).clear();
  const size_t vertexCount = pass.mesh.vertices.size();
  const size_t end = std::min(pass.mesh.triangles.size(), (chunk + 1) * pass.chunkSize);
  for (size_t t = chunk * pass.chunkSize; t < end; ++t) {
    const auto& triangle = pass.mesh.triangles[t];
    const uint32_t i0 = triangle[0], i1 = triangle[1], i2 = triangle[2];
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
    if (scratch_.outside[i0] & scratch_.outside[i1] & scratch_.outside[i2]) continue;
    if (scratch_.outside[i0] | scratch_.outside[i1] | scratch_.outside[i2]) {
      for (size_t tile = 0; tile < tiles; ++tile)
        binOf(pass, chunk, tile).push_back(static_cast<uint32_t>(t) | kClipped);
      continue;
    }
    // Most triangles of a big mesh are smaller than a pixel; one whose box
    // holds no pixel centre covers none and costs no more than this.
    const ScreenVertex &a = scratch_.screen[i0], &b = scratch_.screen[i1], &c = scratch_.screen[i2];
    const PixelSpan columns = CentresWithin(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), image_.width);
    if (columns.first > columns.last) continue;
    const PixelSpan rows = CentresWithin(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), image_.height);
    if (rows.first > rows.last) continue;
    const int64_t area = (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
    if (area == 0) continue;
    for (int row = rows.first / kTileSize; row <= rows.last / kTileSize; ++row)
      for (int column = columns.first / kTileSize; column <= columns.last / kTileSize; ++column)
        binOf(pass, chunk, static_cast<size_t>(row) * tileColumns_ + static_cast<size_t>(column))
            .push_back(static_cast<uint32_t>(t));
  }
}

// Tiles differ widely in cost: most of a mesh may lie in a few. Taking the
// busiest first leaves only small ones for the end, so no thread finishes
// long before another. A tile's binned triangles stand for its cost.
void Rasterizer::orderTilesByCost(const MeshPass& pass) {
  const size_t tiles = tileColumns_ * tileRows_;
  scratch_.tileCosts.assign(tiles, 0);
  for (size_t tile = 0; tile < tiles; ++tile)
    for (size_t chunk = 0; chunk < pass.chunks; ++chunk) scratch_.tileCosts[tile] += binOf(pass, chunk, tile).size();
  scratch_.tileOrder.resize(tiles);
  for (size_t tile = 0; tile < tiles; ++tile) scratch_.tileOrder[tile] = tile;
  std::stable_sort(scratch_.tileOrder.begin(), scratch_.tileOrder.end(),
                   [&](size_t a, size_t b) { return scratch_.tileCosts[a] > scratch_.tileCosts[b]; });
}

void Rasterizer::drawTile(const MeshPass& pass, size_t tile) {
  const PixelRect rect = tileRect(tile);
  for (size_t chunk = 0; chunk < pass.chunks; ++chunk) {
    const std::vector<uint32_t>& bin = binOf(pass, chunk, tile);
    for (size_t i = 0; i < bin.size(); ++i) {
      // A tile's triangles lie scattered over the mesh, so each would wait
      // for memory: the corner numbers of one further on are asked for early.
      if (i + kPrefetchAhead < bin.size())
        __builtin_prefetch(&pass.mesh.triangles[bin[i + kPrefetchAhead] & ~kClipped]);
      // Halfway there, its corner numbers have arrived, and its corners are
      // asked for in turn.
      if (i + kPrefetchAhead / 2 < bin.size()) {
        for (uint32_t corner : pass.mesh.triangles[bin[i + kPrefetchAhead / 2] & ~kClipped]) {
          __builtin_prefetch(&scratch_.screen[corner]);
          if (pass.shadedPerVertex) __builtin_prefetch(&scratch_.colors[corner]);
        }
      }
      drawBinnedTriangle(pass, bin[i], rect);
    }
  }
}

void Rasterizer::drawBinnedTriangle(const MeshPass& pass, uint32_t entry, const PixelRect& rect) {
  const data::TriangleMesh& mesh = pass.mesh;
  const auto& triangle = mesh.triangles[entry & ~kClipped];
  const uint32_t i0 = triangle[0], i1 = triangle[1], i2 = triangle[2];
  data::Color colors[3];
  if (pass.shading == Shading::kFlat) {
    const data::Vec3& pa = mesh.vertices[i0];
    const data::Vec3 faceNormal = data::Cross(mesh.vertices[i1] - pa, mesh.vertices[i2] - pa);
    // A flat triangle takes one colour; with per-vertex colours, their mean.
    data::Color base = pass.color;
    if (pass.perVertexColors)
      base = Mix(Mix(pass.vertexColors[i0], pass.vertexColors[i1], 0.5f), pass.vertexColors[i2], 1.0f / 3.0f);
    colors[0] = colors[1] = colors[2] = lit(base, faceNormal);
  } else if (pass.shadedPerVertex) {
    colors[0] = scratch_.colors[i0];
    colors[1] = scratch_.colors[i1];
    colors[2] = scratch_.colors[i2];
  } else {
    colors[0] = colors[1] = colors[2] = pass.color;
  }
  if ((entry & kClipped) != 0) {
    clipAndFill(toClip(mesh.vertices[i0], colors[0]), toClip(mesh.vertices[i1], colors[1]),
                toClip(mesh.vertices[i2], colors[2]), rect);
    return;
  }
  auto corner = [&](uint32_t i, const data::Color& color) {
    const ScreenVertex& v = scratch_.screen[i];
    return RasterVertex{v.x, v.y, v.z, v.inverseW, color};
  };
  fillTriangle(corner(i0, colors[0]), corner(i1, colors[1]), corner(i2, colors[2]), rect);
}

void Rasterizer::clipAndFill(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                             const PixelRect& rect) {
  // Clip the polygon plane by plane (Sutherland-Hodgman); a triangle cut by
  // six planes has at most nine corners.
  ClipVertex polygon[2][12];
  int count = 3;
  polygon[0][0] = a;
  polygon[0][1] = b;
  polygon[0][2] = c;
  int current = 0;
  for (int plane = 0; plane < 6 && count > 0; ++plane) {
    const ClipVertex* in = polygon[current];
    ClipVertex* out = polygon[1 - current];
    int outCount = 0;
    for (int i = 0; i < count; ++i) {
      const ClipVertex& p = in[i];
      const ClipVertex& q = in[(i + 1) % count];
      float dp[6], dq[6];
      PlaneDistances(p.x, p.y, p.z, p.w, dp);
      PlaneDistances(q.x, q.y, q.z, q.w, dq);
      const bool pInside = dp[plane] >= 0, qInside = dq[plane] >= 0;
      if (pInside) out[outCount++] = p;
      if (pInside != qInside) {
        const float t = dp[plane] / (dp[plane] - dq[plane]);
        out[outCount++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t,
                           p.w + (q.w - p.w) * t, Mix(p.color, q.color, t)};
      }
    }
    count = outCount;
    current = 1 - current;
  }
  for (int i = 1; i + 1 < count; ++i) {
    const ClipVertex& p = polygon[current][0];
    const ClipVertex& q = polygon[current][i];
    const ClipVertex& r = polygon[current][i + 1];
    if (p.w > 0 && q.w > 0 && r.w > 0) fillTriangle(toRaster(p), toRaster(q), toRaster(r), rect);
  }
}

void Rasterizer::fillTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                              const PixelRect& rect) {
  const RasterVertex* v[3] = {&a, &b, &c};
  const int64_t x[3] = {a.x, b.x, c.x}, y[3] = {a.y, b.y, c.y};
  int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (area == 0) return;
  int order[3] = {0, 1, 2};
  if (area < 0) {
    std::swap(order[1], order[2]);
    area = -area;
  }
  const int64_t px[3] = {x[order[0]], x[order[1]], x[order[2]]};
  const int64_t py[3] = {y[order[0]], y[order[1]], y[order[2]]};

  const int64_t half = 1 << (kSubpixelBits - 1);
  const int64_t one = 1 << kSubpixelBits;
  const PixelSpan columns = CentresWithin(std::min({px[0], px[1], px[2]}), std::max({px[0], px[1], px[2]}), rect.x1);
  const PixelSpan rows = CentresWithin(std::min({py[0], py[1], py[2]}), std::max({py[0], py[1], py[2]}), rect.y1);
  const int minX = std::max(columns.first, rect.x0), maxX = columns.last;
  const int minY = std::max(rows.first, rect.y0), maxY = rows.last;
  if (minX > maxX || minY > maxY) return;

  // Edge e runs from corner e+1 to corner e+2, so its function is the weight
  // of corner e. Centres exactly on an edge count only for top and left
  // edges (y grows downwards).
  int64_t stepX[3], stepY[3], rowStart[3];
  const int64_t startX = (static_cast<int64_t>(minX) << kSubpixelBits) + half;
  const int64_t startY = (static_cast<int64_t>(minY) << kSubpixelBits) + half;
  for (int e = 0; e < 3; ++e) {
    const int from = (e + 1) % 3, to = (e + 2) % 3;
    const int64_t dx = px[to] - px[from], dy = py[to] - py[from];
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    rowStart[e] = dx * (startY - py[from]) - dy * (startX - px[from]) - (topLeft ? 0 : 1);
    stepX[e] = -dy * one;
    stepY[e] = dx * one;
  }

  const RasterVertex* corner[3] = {v[order[0]], v[order[1]], v[order[2]]};
  const float z[3] = {corner[0]->z, corner[1]->z, corner[2]->z};
  const float inverseW[3] = {corner[0]->inverseW, corner[1]->inverseW, corner[2]->inverseW};
  const float inverseArea = 1.0f / static_cast<float>(area);
  const bool opaque = corner[0]->color.a >= 1 && corner[1]->color.a >= 1 && corner[2]->color.a >= 1;
  const bool oneColor = corner[0]->color == corner[1]->color && corner[1]->color == corner[2]->color;

  for (int row = minY; row <= maxY; ++row) {
    int64_t edge[3] = {rowStart[0], rowStart[1], rowStart[2]};
    float* depthRow = &image_.depth[image_.pixelIndex(0, row)];
    for (int column = minX; column <= maxX; ++column) {
      if ((edge[0] | edge[1] | edge[2]) >= 0) {
        // The unbiased weights; the bias of at most 1/area is below the
        // precision that matters here.
        const float w0 = static_cast<float>(edge[0]) * inverseArea;
        const float w1 = static_cast<float>(edge[1]) * inverseArea;
        const float w2 = 1.0f - w0 - w1;
        const float depth = std::clamp(w0 * z[0] + w1 * z[1] + w2 * z[2], 0.0f, 1.0f);
        if (depth < depthRow[column]) {
          data::Color color = corner[0]->color;
          if (!oneColor) {
            // Perspective-correct blend of the corner colours.
            const float p0 = w0 * inverseW[0], p1 = w1 * inverseW[1], p2 = w2 * inverseW[2];
            const float norm = 1.0f / (p0 + p1 + p2);
            const data::Color &c0 = corner[0]->color, &c1 = corner[1]->color, &c2 = corner[2]->color;
            color = {(p0 * c0.r + p1 * c1.r + p2 * c2.r) * norm, (p0 * c0.g + p1 * c1.g + p2 * c2.g) * norm,
                     (p0 * c0.b + p1 * c1.b + p2 * c2.b) * norm, (p0 * c0.a + p1 * c1.a + p2 * c2.a) * norm};
          }
          if (opaque) {
            uint8_t* pixel = &image_.rgba[image_.pixelIndex(column, row) * 4];
            pixel[0] = ToByte(color.r);
            pixel[1] = ToByte(color.g);
            pixel[2] = ToByte(color.b);
            pixel[3] = 255;
            depthRow[column] = depth;
          } else {
            plot(column, row, depth, color, false);
          }
        }
      }
      for (int e = 0; e < 3; ++e) edge[e] += stepX[e];
    }
    for (int e = 0; e < 3; ++e) rowStart[e] += stepY[e];
  }
}

void Rasterizer::plot(int x, int y, float depth, const data::Color& color, bool winsTies) {
  if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
  const size_t index = image_.pixelIndex(x, y);
  float& stored = image_.depth[index];
  if (!(depth < stored || (winsTies && depth == stored))) return;
  uint8_t* pixel = &image_.rgba[index * 4];
  if (color.a >= 1) {
    pixel[0] = ToByte(color.r);
    pixel[1] = ToByte(color.g);
    pixel[2] = ToByte(color.b);
    pixel[3] = 255;
    stored = depth;
    return;
  }
  const float alpha = std::clamp(color.a, 0.0f, 1.0f);
  const float keep = 1 - alpha;
  pixel[0] = ToByte(color.r * alpha + pixel[0] / 255.0f * keep);
  pixel[1] = ToByte(color.g * alpha + pixel[1] / 255.0f * keep);
  pixel[2] = ToByte(color.b * alpha + pixel[2] / 255.0f * keep);
  pixel[3] = ToByte(alpha + pixel[3] / 255.0f * keep);
}

void Rasterizer::drawLines(std::span<const data::LineSet::Segment> segments, data::Color color, float width) {
  for (const auto& segment : segments) drawSegment(toClip(segment.from, color), toClip(segment.to, color), width);
}

void Rasterizer::drawTriangleEdges(const data::TriangleMesh& mesh, data::Color color, float width) {
  const size_t vertexCount = mesh.vertices.size();
  for (const auto& triangle : mesh.triangles) {
    if (triangle[0] >= vertexCount || triangle[1] >= vertexCount || triangle[2] >= vertexCount) continue;
    for (int edge = 0; edge < 3; ++edge)
      drawSegment(toClip(mesh.vertices[triangle[edge]], color), toClip(mesh.vertices[triangle[(edge + 1) % 3]], color),
                  width);
  }
}

void Rasterizer::drawSegment(ClipVertex from, ClipVertex to, float width) {
  // Cut the segment to the view volume (parametric clipping).
  float dFrom[6], dTo[6];
  PlaneDistances(from.x, from.y, from.z, from.w, dFrom);
  PlaneDistances(to.x, to.y, to.z, to.w, dTo);
  float tEnter = 0, tLeave = 1;
  for (int plane = 0; plane < 6; ++plane) {
    const bool fromInside = dFrom[plane] >= 0, toInside = dTo[plane] >= 0;
    if (!fromInside && !toInside) return;
    if (fromInside == toInside) continue;
    const float t = dFrom[plane] / (dFrom[plane] - dTo[plane]);
    if (fromInside) tLeave = std::min(tLeave, t);
    else tEnter = std::max(tEnter, t);
  }
  if (tEnter > tLeave) return;
  auto at = [&](float t) {
    return ClipVertex{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
                      from.w + (to.w - from.w) * t, from.color};
  };
  const ClipVertex start = at(tEnter), end = at(tLeave);
  if (!(start.w > 0 && end.w > 0)) return;
  const ScreenPoint a = toScreen(start), b = toScreen(end);

  const float dx = b.x - a.x, dy = b.y - a.y;
  const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
  const bool alongX = std::fabs(dx) >= std::fabs(dy);
  const int pen = std::max(1, static_cast<int>(std::lround(width)));
  for (int step = 0; step <= steps; ++step) {
    const float t = static_cast<float>(step) / steps;
    const int x = static_cast<int>(std::floor(a.x + dx * t));
    const int y = static_cast<int>(std::floor(a.y + dy * t));
    const float depth = a.z + (b.z - a.z) * t;
    for (int offset = 0; offset < pen; ++offset) {
      const int across = offset - (pen - 1) / 2;
      // A line lying on a surface wins the tie, so edges stay visible.
      if (alongX) plot(x, y + across, depth, from.color, true);
      else plot(x + across, y, depth, from.color, true);
    }
  }
}

void Rasterizer::drawPoints(std::span<const data::Vec3> points, const PointColoring& pointColoring, data::Color color,
                            float size) {
  const ScalarColoring* coloring = pointColoring.byScalar;
  const bool byScalar = coloring && coloring->scalars.size() == points.size();
  const bool ownColors = !byScalar && pointColoring.perPoint.size() == points.size();
  const bool withNormals = pointColoring.normals.size() == points.size();
  const float span = byScalar ? coloring->high - coloring->low : 0;
  const float toIndex = span > 0 && std::isfinite(span) ? 255 / span : 0;
  const float radius = std::max(size, 1.0f) * 0.5f;
  const float radiusSquared = radius * radius;
  for (size_t i = 0; i < points.size(); ++i) {
    data::Color pointColor = color;
    if (byScalar) {
      // A degenerate range maps to the middle of the map.
      const float at = toIndex > 0 ? (coloring->scalars[i] - coloring->low) * toIndex : 127.5f;
      pointColor = coloring->table[std::isnan(at) ? 0 : static_cast<size_t>(std::clamp(at + 0.5f, 0.0f, 255.0f))];
    } else if (ownColors) {
      pointColor = pointColoring.perPoint[i];
    }
    // A zero normal is how some writers say "unknown": such a dot stays unlit.
    const data::Vec3& normal = withNormals ? pointColoring.normals[i] : data::Vec3{};
    if (data::Dot(normal, normal) > 0) pointColor = lit(pointColor, normal);
    const ClipVertex clip = toClip(points[i], pointColor);
    if (OutsideMask(clip.x, clip.y, clip.z, clip.w) != 0) continue;
    const ScreenPoint centre = toScreen(clip);
    if (radius <= 0.5f) {
      plot(static_cast<int>(std::floor(centre.x)), static_cast<int>(std::floor(centre.y)), centre.z, clip.color,
           false);
      continue;
    }
    // Only the covered pixels inside the frame; an opaque dot is written
    // straight, with its colour converted once.
    const int minX = std::max(0, static_cast<int>(std::floor(centre.x - radius)));
    const int maxX = std::min(image_.width - 1, static_cast<int>(std::ceil(centre.x + radius)));
    const int minY = std::max(0, static_cast<int>(std::floor(centre.y - radius)));
    const int maxY = std::min(image_.height - 1, static_cast<int>(std::ceil(centre.y + radius)));
    const bool opaque = clip.color.a >= 1;
    const uint8_t bytes[4] = {ToByte(clip.color.r), ToByte(clip.color.g), ToByte(clip.color.b), 255};
    for (int y = minY; y <= maxY; ++y) {
      const float oy = y + 0.5f - centre.y;
      for (int x = minX; x <= maxX; ++x) {
        const float ox = x + 0.5f - centre.x;
        if (ox * ox + oy * oy > radiusSquared) continue;
        if (!opaque) {
          plot(x, y, centre.z, clip.color, false);
          continue;
        }
        const size_t index = image_.pixelIndex(x, y);
        if (!(centre.z < image_.depth[index])) continue;
        image_.depth[index] = centre.z;
        std::memcpy(&image_.rgba[index * 4], bytes, 4);
      }
    }
  }
}

}  // namespace Qorn
