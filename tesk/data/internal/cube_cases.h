#pragma once

#include <array>
#include <cstdint>

namespace Qorn::data::internal {

// The surface pieces inside one cell of a grid, for each of the 256 ways its
// corners can lie inside or outside.
//
// Corner c sits at offset (c & 1, (c >> 1) & 1, (c >> 2) & 1); bit c of a case
// is set when corner c is inside. Edge 4 * axis + a + 2 * b runs along `axis`
// at offsets a and b on the two other axes, in the order x, y, z (so x edges
// are placed by (y, z), y edges by (x, z) and z edges by (x, y)).
//
// On a cell face with two diagonally opposite inside corners, the inside
// corners are always kept apart. The choice depends only on the face's own
// corners, so the two cells sharing a face cut it alike and surfaces built
// from these pieces have no cracks. Triangles are counter-clockwise seen from
// the outside.
struct CubeCase {
  static constexpr int kMaxTriangles = 10;
  std::uint16_t cutEdges = 0;  // bit e set when edge e joins an inside and an outside corner
  std::uint8_t triangleCount = 0;
  std::array<std::array<std::uint8_t, 3>, kMaxTriangles> triangles{};  // edges
};

const std::array<CubeCase, 256>& CubeCases();

}  // namespace Qorn::data::internal
