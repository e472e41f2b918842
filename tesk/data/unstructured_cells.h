#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tesk/data/data_array.h"
#include "tesk/data/triangle_mesh.h"
#include "tesk/data/vec3.h"

namespace Qorn::data {

// The cell types of unstructured meshes, numbered as the field's files
// number them (VTK's cell type ids, which Exodus blocks map onto).
enum class CellType : std::uint8_t {
  kVertex = 1,
  kPolyVertex = 2,
  kLine = 3,
  kPolyLine = 4,
  kTriangle = 5,
  kTriangleStrip = 6,
  kPolygon = 7,
  kPixel = 8,
  kQuad = 9,
  kTetra = 10,
  kVoxel = 11,
  kHexahedron = 12,
  kWedge = 13,
  kPyramid = 14,
};

// An unstructured mesh as files store it: points, and cells each naming
// their points (cell c's are connectivity[offsets[c] .. offsets[c + 1])),
// with one type per cell. Point arrays have a tuple per point, cell arrays
// one per cell.
struct UnstructuredCells {
  std::vector<Vec3> points;
  std::vector<CellType> types;
  std::vector<std::uint64_t> offsets;  // cells + 1 entries, from 0
  // Point ids: a surface made of the cells indexes its vertices in 32 bits,
  // so no mesh it can be made of has more points.
  std::vector<std::uint32_t> connectivity;
  DataArrays arrays;

  std::size_t cellCount() const { return types.size(); }
};

// The surface an unstructured mesh shows: every face of its volume cells
// (tetrahedra, hexahedra, voxels, wedges, pyramids) that no other cell
// shares, and its surface cells (triangles, quads, polygons, strips),
// triangulated, oriented outwards. Its vertices are the points those faces
// use, with the point arrays' tuples; its cell arrays hold, per triangle,
// the tuple of the cell the triangle came from. Line and vertex cells are
// left out. Returns false with error set when a cell names a point that does
// not exist or has the wrong number of points for its type.
bool BoundarySurfaceOf(const UnstructuredCells& cells, TriangleMesh& surface, std::string& error);

}  // namespace Qorn::data
