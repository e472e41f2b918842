/*
 * Reads a single-piece VTK XML dataset into the program's data. Image, rectilinear and structured
 * grids become a scalar grid; PolyData becomes a triangle mesh, a line set or a point cloud; an
 * UnstructuredGrid becomes its boundary surface. LoadVtkXmlFile reads ever longer heads of a file
 * until VtkXmlDocument::Check accepts one, while ParseVtkXml takes bytes already in memory. Both
 * go through Read, which opens the document and lets ReadDataset dispatch on the dataset type.
 * Each reader checks the piece's counts before reading geometry, then reads the point and cell
 * arrays through ReadFields.
 */
#include "tesk/io/vtk_xml_format.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tesk/data/unstructured_cells.h"
#include "tesk/io/internal/text_scan.h"
#include "tesk/io/vtk_xml_document.h"

namespace Qorn::io {
namespace {

using Result = ParseResult<VtkXmlData>;
using internal::Quoted;

// Beyond this a count is refused before anything is allocated.
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 40;

// A dataset's point and cell arrays as the file gives them, and the name of
// its active scalar among the point arrays (empty: none).
struct Fields {
  std::vector<data::DataArray> points;
  std::vector<data::DataArray> cells;
  std::string active;
};

// Reads every DataArray child of parent, each with tuples tuples, and appends it to arrays. An
// absent parent has no children and adds nothing. The first failure ends the loop, and its message
// gets the parent's element name in front, such as "PointData ".
std::string ReadArrays(VtkXmlDocument& document, pugi::xml_node parent, std::uint64_t tuples,
                       std::vector<data::DataArray>& arrays) {
  // Names only, to make each array's name unique among those before it.
  std::vector<data::SharedDataArray> taken;
  for (pugi::xml_node node : parent.children("DataArray")) {
    ParseResult<data::DataArray> array = document.readArray(node, tuples);
    if (!array.ok()) return std::string(parent.name()) + " " + array.error;
    array.value.name = data::UniqueArrayName(array.value.name, taken);
    // Only the name is kept for later uniqueness checks, with one component and no values, so the
    // array's data is not copied.
    taken.push_back(std::make_shared<const data::DataArray>(data::DataArray{array.value.name, 1, {}}));
    arrays.push_back(std::move(array.value));
  }
  return {};
}

// Moves each array into its own shared, read-only array, keeping their order.
std::vector<data::SharedDataArray> Shared(std::vector<data::DataArray> arrays) {
  std::vector<data::SharedDataArray> shared;
  for (data::DataArray& array : arrays) shared.push_back(std::make_shared<const data::DataArray>(std::move(array)));
  return shared;
}

ParseResult<Fields> ReadFields(VtkXmlDocument& document, pugi::xml_node piece, std::uint64_t points, std::uint64_t cells) {
  Fields fields;
  const pugi::xml_node pointData = piece.child("PointData");
  // Point arrays hold one tuple per point and cell arrays one per cell; a failure in either ends
  // the read here.
  if (std::string error = ReadArrays(document, pointData, points, fields.points); !error.empty())
    return ParseResult<Fields>::Failure(error);
  if (std::string error = ReadArrays(document, piece.child("CellData"), cells, fields.cells); !error.empty())
    return ParseResult<Fields>::Failure(error);
  // The Scalars attribute of PointData picks the active scalar when it names a 1-component array.
  // Otherwise the first 1-component point array is used, and when there is none the name stays
  // empty.
  const std::string_view marked = pointData.attribute("Scalars").value();
  for (const data::DataArray& array : fields.points)
    if (array.components == 1 && array.name == marked) fields.active = array.name;
  if (fields.active.empty())
    for (const data::DataArray& array : fields.points)
      if (array.components == 1) {
        fields.active = array.name;
        break;
      }
  return ParseResult<Fields>{std::move(fields), {}};
}

// An array's values as floats: rectilinear axes, a point cloud's scalar.
std::vector<float> FloatsOf(const data::DataArray& array) {
  std::vector<float> floats(array.values.size());
  data::WithSamples(array.values, [&]<class T>(std::span<const T> values) {
    for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = static_cast<float>(values[i]);
  });
  return floats;
}

// The dataset's one piece, or none with error set.
pugi::xml_node OnlyPiece(const VtkXmlDocument& document, std::string& error) {
  const pugi::xml_node piece = document.dataset().child("Piece");
  if (!piece) {
    error = "the " + std::string(document.datasetType()) + " has no Piece";
    return {};
  }
  if (piece.next_sibling("Piece")) {
    error = "the " + std::string(document.datasetType()) + " has several pieces; files of one piece are read";
    return {};
  }
  return piece;
}

// Exactly six blank-separated words, each parsed as a double. Any other count, or a word that does
// not parse, gives none.
std::optional<std::array<double, 6>> Numbers6(const char* text) {
  const auto words = internal::SplitBlanks(text);
  if (words.size() != 6) return std::nullopt;
  std::array<double, 6> numbers;
  for (int i = 0; i < 6; ++i) {
    const auto value = internal::ParseDouble(words[i]);
    if (!value) return std::nullopt;
    numbers[i] = *value;
  }
  return numbers;
}

// x, y and z in an attribute, or fallBack when it is absent.
std::optional<data::Vec3> Vector(pugi::xml_node node, const char* name, data::Vec3 fallBack) {
  // An absent attribute gives the fall-back. A present one must hold three numbers that stay
  // finite as floats.
  if (!node.attribute(name)) return fallBack;
  const auto words = internal::SplitBlanks(node.attribute(name).value());
  if (words.size() != 3) return std::nullopt;
  std::array<float, 3> v;
  for (int i = 0; i < 3; ++i) {
    const auto value = internal::ParseDouble(words[i]);
    if (!value || !std::isfinite(static_cast<float>(*value))) return std::nullopt;
    v[i] = static_cast<float>(*value);
  }
  return data::Vec3{v[0], v[1], v[2]};
}

// The first index and the count of each axis of an Extent attribute.
struct Extent {
  std::array<long long, 3> first;
  std::array<int, 3> counts;
};
// Each axis gives low and high in turn. Both must be whole, high at least low, fewer than 2^30
// steps apart and low within 1e15, so counts fit an int. The text "0 9 -2 2 0 0" gives first (0,
// -2, 0) and counts (10, 5, 1).
std::optional<Extent> ExtentOf(const char* text) {
  const auto numbers = Numbers6(text);
  if (!numbers) return std::nullopt;
  Extent extent;
  for (int a = 0; a < 3; ++a) {
    const double low = (*numbers)[2 * a], high = (*numbers)[2 * a + 1];
    if (low != std::floor(low) || high != std::floor(high) || high < low || high - low >= (1 << 30) ||
        std::abs(low) > 1e15)
      return std::nullopt;
    extent.first[a] = static_cast<long long>(low);
    extent.counts[a] = static_cast<int>(high - low) + 1;
  }
  return extent;
}

// Sets the grid's counts from the piece's extent, which must be the whole
// extent when the dataset gives one.
std::string ReadCounts(const VtkXmlDocument& document, pugi::xml_node piece, data::ScalarGrid& grid, Extent& extent) {
  // The piece's extent sizes the grid and, through extent, gives its first index for placing
  // sample 0.
  const auto pieceExtent = ExtentOf(piece.attribute("Extent").value());
  if (!pieceExtent) return "the Piece has no valid Extent";
  extent = *pieceExtent;
  const pugi::xml_attribute whole = document.dataset().attribute("WholeExtent");
  if (whole) {
    const auto wholeExtent = ExtentOf(whole.value());
    if (!wholeExtent) return "bad WholeExtent";
    // Only a piece equal to the whole extent is read. When WholeExtent is absent, nothing is
    // compared.
    if (wholeExtent->first != extent.first || wholeExtent->counts != extent.counts)
      return "the Piece covers only part of the WholeExtent";
  }
  grid.nx = extent.counts[0];
  grid.ny = extent.counts[1];
  grid.nz = extent.counts[2];
  // Refused after the counts are set but before any array is allocated.
  if (grid.sampleCount() > kMaxCount) return "the extent holds more points than are read";
  return {};
}

// Fills the grid's active scalar and arrays.
std::string ReadGridFields(VtkXmlDocument& document, pugi::xml_node piece, data::ScalarGrid& grid) {
  // Point arrays are read with one tuple per grid sample, and cell arrays with one per grid cell.
  ParseResult<Fields> fields = ReadFields(document, piece, grid.sampleCount(), grid.cellCount());
  if (!fields.ok()) return fields.error;
  if (fields.value.points.empty()) return "the grid has no point data";
  std::vector<data::DataArray> others;
  for (data::DataArray& array : fields.value.points) {
    // The active array becomes the grid's samples. The emptiness check keeps a later array of the
    // same name from replacing it, and such an array joins the others. With no 1-component array
    // the samples stay empty, and GridResult's IsWellFormed check judges the grid.
    if (array.name == fields.value.active && grid.samples.empty()) {
      grid.samples = std::move(array.values);
      grid.scalarName = array.name;
    } else {
      others.push_back(std::move(array));
    }
  }
  grid.arrays.points = Shared(std::move(others));
  grid.arrays.cells = Shared(std::move(fields.value.cells));
  return {};
}

// An earlier error wins. Otherwise the finished grid must pass IsWellFormed before it is wrapped.
Result GridResult(data::ScalarGrid grid, std::string error) {
  if (!error.empty()) return Result::Failure(std::move(error));
  if (!data::IsWellFormed(grid)) return Result::Failure("the grid does not hold together (spacing, axes or array sizes)");
  return Result{VtkXmlData(std::move(grid)), {}};
}

Result ReadImageData(VtkXmlDocument& document) {
  std::string error;
  const pugi::xml_node piece = OnlyPiece(document, error);
  if (!piece) return Result::Failure(error);
  data::ScalarGrid grid;
  Extent extent;
  if (error = ReadCounts(document, piece, grid, extent); !error.empty()) return Result::Failure(error);
  const pugi::xml_node image = document.dataset();
  const auto origin = Vector(image, "Origin", {0, 0, 0});
  const auto spacing = Vector(image, "Spacing", {1, 1, 1});
  if (!origin || !spacing) return Result::Failure("bad Origin or Spacing");
  if (!(spacing->x > 0 && spacing->y > 0 && spacing->z > 0))
    return Result::Failure("the Spacing must be positive along every axis");
  // A Direction, when given, must be exactly nine numbers equal to the identity. A word that does
  // not parse compares unequal and fails too.
  if (image.attribute("Direction")) {
    const auto words = internal::SplitBlanks(image.attribute("Direction").value());
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool identity = words.size() == 9;
    for (std::size_t i = 0; identity && i < 9; ++i) identity = internal::ParseDouble(words[i]) == kIdentity[i];
    if (!identity)
      return Result::Failure("the image's Direction " + Quoted(image.attribute("Direction").value()) +
                             " turns its axes; only axis-aligned images (the identity) are read");
  }
  // With Origin 1 0 0, an x spacing of 0.5 and an extent starting at 4, sample 0 lands at x = 1 +
  // 4 × 0.5 = 3.
  grid.spacing = *spacing;
  // The extent counts from its first index: sample 0 lies that many steps from the origin.
  grid.origin = *origin + data::Vec3{static_cast<float>(extent.first[0] * double(spacing->x)),
                                     static_cast<float>(extent.first[1] * double(spacing->y)),
                                     static_cast<float>(extent.first[2] * double(spacing->z))};
  error = ReadGridFields(document, piece, grid);
  return GridResult(std::move(grid), std::move(error));
}

Result ReadRectilinearGrid(VtkXmlDocument& document) {
  std::string error;
  const pugi::xml_node piece = OnlyPiece(document, error);
  if (!piece) return Result::Failure(error);
  data::ScalarGrid grid;
  Extent extent;
  if (error = ReadCounts(document, piece, grid, extent); !error.empty()) return Result::Failure(error);
  const pugi::xml_node coordinates = piece.child("Coordinates");
  // The first three DataArrays of Coordinates, in order, are the x, y and z axes, whatever their
  // names. Each holds one coordinate per sample along its axis.
  pugi::xml_node node = coordinates.child("DataArray");
  for (int a = 0; a < 3; ++a, node = node.next_sibling("DataArray")) {
    if (!node) return Result::Failure("the Coordinates lack an array for each of the three axes");
    ParseResult<data::DataArray> axis = document.readArray(node, static_cast<std::uint64_t>(grid.count(a)));
    if (!axis.ok()) return Result::Failure("Coordinates " + axis.error);
    if (axis.value.components != 1) return Result::Failure("a Coordinates array has more than one component");
    grid.axes[a] = FloatsOf(axis.value);
    // The coordinates must ascend strictly. Equal neighbours are refused, and so is NaN, which
    // fails the comparison.
    for (std::size_t i = 1; i < grid.axes[a].size(); ++i)
      if (!(grid.axes[a][i] > grid.axes[a][i - 1]))
        return Result::Failure("the coordinates of axis " + std::to_string(a) + " do not ascend");
  }
  data::PlaceOnAxes(grid, std::move(grid.axes));
  error = ReadGridFields(document, piece, grid);
  return GridResult(std::move(grid), std::move(error));
}

Result ReadStructuredGrid(VtkXmlDocument& document) {
  std::string error;
  const pugi::xml_node piece = OnlyPiece(document, error);
  if (!piece) return Result::Failure(error);
  data::ScalarGrid grid;
  Extent extent;
  if (error = ReadCounts(document, piece, grid, extent); !error.empty()) return Result::Failure(error);
  // A structured grid gives each sample's position outright, one Points tuple per sample.
  auto points = document.readPoints(piece.child("Points"), grid.sampleCount());
  if (!points.ok()) return Result::Failure(points.error);
  grid.points = std::move(points.value);
  error = ReadGridFields(document, piece, grid);
  return GridResult(std::move(grid), std::move(error));
}

// One of PolyData's cell lists: cell c's points are
// connectivity[ends[c - 1] .. ends[c]) (from 0 for the first).
struct CellList {
  // ends[c] is one past cell c's last connectivity entry, so the size of ends is the cell count.
  std::vector<std::uint64_t> ends;
  std::vector<std::uint32_t> connectivity;

  // With ends {3, 7}, cell 0 is connectivity[0..3) and cell 1 is connectivity[3..7).
  std::span<const std::uint32_t> cell(std::size_t c) const {
    const std::uint64_t begin = c == 0 ? 0 : ends[c - 1];
    return std::span(connectivity).subspan(begin, ends[c] - begin);
  }
};

// Reads a cell list (offsets, then connectivity) of count cells.
std::string ReadCellList(VtkXmlDocument& document, pugi::xml_node node, std::uint64_t count, std::uint64_t points,
                         CellList& list) {
  // A list of no cells is accepted even when its element is absent, and list stays empty.
  if (count == 0) return {};
  const std::string section = Quoted(node.name());
  if (!node) return "the cells the Piece counts are missing";
  // Point ids are kept as uint32, so more points than that can number are refused before anything
  // is read.
  if (points > std::numeric_limits<std::uint32_t>::max())
    return "the Piece has more points than a mesh can index (2^32)";
  auto ends = document.readIndices<std::uint64_t>(DataArrayNamed(node, "offsets"), count);
  if (!ends.ok()) return section + " " + ends.error;
  // Offsets must not decrease, so each cell's span lies inside the connectivity. Equal
  // neighbouring offsets give an empty cell.
  for (std::size_t c = 1; c < ends.value.size(); ++c)
    if (ends.value[c] < ends.value[c - 1]) return section + " offsets decrease at cell " + std::to_string(c);
  // The last offset is the connectivity's length: ends {3, 7} reads 7 ids.
  auto connectivity = document.readIndices<std::uint32_t>(DataArrayNamed(node, "connectivity"), ends.value.back());
  if (!connectivity.ok()) return section + " " + connectivity.error;
  // Every id must name an existing point, so the later lookups by id stay in range.
  for (std::uint64_t index : connectivity.value)
    if (index >= points)
      return section + " name point " + std::to_string(index) + ", but there are " + std::to_string(points);
  list.ends = std::move(ends.value);
  list.connectivity = std::move(connectivity.value);
  return {};
}

Result ReadPolyData(VtkXmlDocument& document) {
  std::string error;
  const pugi::xml_node piece = OnlyPiece(document, error);
  if (!piece) return Result::Failure(error);
  // VTK numbers a PolyData's cells verts first, then lines, polygons, strips.
  constexpr const char* kSections[] = {"Verts", "Lines", "Polys", "Strips"};
  std::array<std::uint64_t, 4> counts{};
  // The point count is checked before any array is read.
  const auto pointCount = CountAttribute(piece, "NumberOfPoints", kMaxCount);
  if (!pointCount) return Result::Failure("the Piece has no valid NumberOfPoints");
  for (int s = 0; s < 4; ++s) {
    const std::string attribute = std::string("NumberOf") + kSections[s];
    // A list the file leaves out has no cells.
    const auto count = piece.attribute(attribute.c_str()) ? CountAttribute(piece, attribute.c_str(), kMaxCount)
                                                          : std::optional<std::uint64_t>(0);
    if (!count) return Result::Failure("the Piece has a bad " + attribute);
    counts[s] = *count;
  }
  // A failed read is ignored only when the Piece has no points. Zero points is refused only after
  // the cells and fields have been read.
  auto points = document.readPoints(piece.child("Points"), *pointCount);
  if (*pointCount > 0 && !points.ok()) return Result::Failure(points.error);
  std::array<CellList, 4> lists;
  // Lists are read in VTK's cell order, and each is checked against the point count.
  for (int s = 0; s < 4; ++s)
    if (error = ReadCellList(document, piece.child(kSections[s]), counts[s], *pointCount, lists[s]); !error.empty())
      return Result::Failure(error);
  // Cell arrays hold one tuple for every cell of all four lists together.
  ParseResult<Fields> fields = ReadFields(document, piece, *pointCount, counts[0] + counts[1] + counts[2] + counts[3]);
  if (!fields.ok()) return Result::Failure(fields.error);
  if (*pointCount == 0) return Result::Failure("the PolyData has no points");

  // These are the global cell numbers of the first polygon and the first strip. With 2 verts and 3
  // lines, polygon 0 is cell 5; these numbers pick each triangle's cell data.
  const std::uint64_t polysStart = counts[0] + counts[1], stripsStart = polysStart + counts[2];
  // Any polygons or strips make a triangle mesh, and the verts and lines are then left out.
  if (counts[2] + counts[3] > 0) {
    if (*pointCount > std::numeric_limits<std::uint32_t>::max())
      return Result::Failure("the PolyData has more points than a triangle mesh can index");
    data::TriangleMesh mesh;
    std::vector<std::size_t> sources;
    for (std::size_t c = 0; c < counts[2]; ++c) {
      const auto polygon = lists[2].cell(c);
      // Fans each polygon from its first corner: corners a b c d e give (a b c), (a c d) and (a d
      // e). A polygon of fewer than three corners gives none.
      for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
        mesh.triangles.push_back({uint32_t(polygon[0]), uint32_t(polygon[i]), uint32_t(polygon[i + 1])});
        sources.push_back(polysStart + c);
      }
    }
    for (std::size_t c = 0; c < counts[3]; ++c) {
      const auto strip = lists[3].cell(c);
      // A strip a b c d e gives (a b c), (c b d) and (c d e).
      for (std::size_t i = 0; i + 2 < strip.size(); ++i) {
        // Every other triangle of a strip runs the other way round.
        if (i % 2 == 0) mesh.triangles.push_back({uint32_t(strip[i]), uint32_t(strip[i + 1]), uint32_t(strip[i + 2])});
        else mesh.triangles.push_back({uint32_t(strip[i + 1]), uint32_t(strip[i]), uint32_t(strip[i + 2])});
        sources.push_back(stripsStart + c);
      }
    }
    // Every polygon and strip was too short, so no triangle was made.
    if (mesh.triangles.empty()) return Result::Failure("the polygons have fewer than three corners");
    mesh.vertices = std::move(points.value);
    mesh.arrays.points = Shared(std::move(fields.value.points));
    // sources holds one global cell number per triangle, in triangle order, for PickTuples.
    mesh.arrays.cells = data::PickTuples(Shared(std::move(fields.value.cells)), sources);
    mesh.scalarName = fields.value.active;
    return Result{VtkXmlData(std::move(mesh)), {}};
  }
  // Without polygons or strips, lines become a set of single segments: a line p q r gives segments
  // p to q and q to r.
  if (counts[1] > 0) {
    data::LineSet lines;
    std::vector<std::size_t> ends, sources;
    for (std::size_t c = 0; c < counts[1]; ++c) {
      const auto line = lists[1].cell(c);
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        lines.segments.push_back({points.value[line[i]], points.value[line[i + 1]]});
        // Both ends of each segment are listed, so point arrays are picked twice per segment, in
        // segment order.
        ends.push_back(line[i]);
        ends.push_back(line[i + 1]);
        // Line c is cell counts[0] + c, after the verts.
        sources.push_back(counts[0] + c);
      }
    }
    if (lines.segments.empty()) return Result::Failure("the lines have fewer than two points");
    lines.arrays.points = data::PickTuples(Shared(std::move(fields.value.points)), ends);
    lines.arrays.cells = data::PickTuples(Shared(std::move(fields.value.cells)), sources);
    return Result{VtkXmlData(std::move(lines)), {}};
  }
  // With no polygons, strips or lines, the points become a point cloud. Verts are only counted,
  // and cell arrays are not kept.
  data::PointCloud cloud;
  cloud.points = std::move(points.value);
  std::vector<data::DataArray> others;
  for (data::DataArray& array : fields.value.points) {
    // The first array with the active name becomes the cloud's float scalars; the rest stay as
    // point arrays.
    if (cloud.scalarName.empty() && array.name == fields.value.active) {
      cloud.scalars = FloatsOf(array);
      cloud.scalarName = array.name;
    } else {
      others.push_back(std::move(array));
    }
  }
  cloud.arrays.points = Shared(std::move(others));
  return Result{VtkXmlData(std::move(cloud)), {}};
}

Result ReadUnstructuredGrid(VtkXmlDocument& document) {
  std::string error;
  const pugi::xml_node piece = OnlyPiece(document, error);
  if (!piece) return Result::Failure(error);
  const auto pointCount = CountAttribute(piece, "NumberOfPoints", kMaxCount);
  const auto cellCount = CountAttribute(piece, "NumberOfCells", kMaxCount);
  if (!pointCount || !cellCount) return Result::Failure("the Piece has no valid NumberOfPoints or NumberOfCells");
  // Both counts must be above zero.
  if (*pointCount == 0 || *cellCount == 0) return Result::Failure("the UnstructuredGrid has no points or no cells");
  auto points = document.readPoints(piece.child("Points"), *pointCount);
  if (!points.ok()) return Result::Failure(points.error);
  const pugi::xml_node cellsNode = piece.child("Cells");
  if (!cellsNode) return Result::Failure("the Piece has no Cells");
  CellList list;
  if (error = ReadCellList(document, cellsNode, *cellCount, *pointCount, list); !error.empty()) return Result::Failure(error);
  auto types = document.readIndices<std::uint64_t>(DataArrayNamed(cellsNode, "types"), *cellCount);
  if (!types.ok()) return Result::Failure("'Cells' " + types.error);
  ParseResult<Fields> fields = ReadFields(document, piece, *pointCount, *cellCount);
  if (!fields.ok()) return Result::Failure(fields.error);

  data::UnstructuredCells cells;
  cells.points = std::move(points.value);
  for (std::uint64_t type : types.value) {
    // Types are read as indices, and a value above 255 is refused before the cast to CellType.
    if (type > 255) return Result::Failure("cell type " + std::to_string(type) + " is not a VTK cell type");
    cells.types.push_back(static_cast<data::CellType>(type));
  }
  // offsets gets a leading 0, so cell c spans offsets[c] up to offsets[c + 1], and offsets holds
  // one more entry than there are cells.
  cells.offsets.push_back(0);
  cells.offsets.insert(cells.offsets.end(), list.ends.begin(), list.ends.end());
  cells.connectivity = std::move(list.connectivity);
  cells.arrays.points = Shared(std::move(fields.value.points));
  cells.arrays.cells = Shared(std::move(fields.value.cells));
  data::TriangleMesh surface;
  // The cells are reduced to their boundary triangles. A surface left empty, as with only vertices
  // and lines, is refused next.
  if (!data::BoundarySurfaceOf(cells, surface, error)) return Result::Failure(error);
  if (surface.triangles.empty()) return Result::Failure("the cells have no surface (only vertices and lines)");
  surface.scalarName = fields.value.active;
  return Result{VtkXmlData(std::move(surface)), {}};
}

// Dispatches on the root's type attribute; any other dataset type is refused.
Result ReadDataset(VtkXmlDocument& document) {
  const std::string_view type = document.datasetType();
  if (type == "ImageData") return ReadImageData(document);
  if (type == "RectilinearGrid") return ReadRectilinearGrid(document);
  if (type == "StructuredGrid") return ReadStructuredGrid(document);
  if (type == "PolyData") return ReadPolyData(document);
  if (type == "UnstructuredGrid") return ReadUnstructuredGrid(document);
  return Result::Failure("the dataset type " + Quoted(type) +
                         " is not read (ImageData, RectilinearGrid, StructuredGrid, PolyData, UnstructuredGrid)");
}

Result Read(std::string_view head, ByteSource& source) {
  VtkXmlDocument document;
  std::string error;
  if (!document.open(head, source, error)) return Result::Failure("vtk xml: " + error);
  Result result = ReadDataset(document);
  if (!result.ok()) result.error = "vtk xml: " + result.error;
  return result;
}

}  // namespace

// The whole file is already in bytes, so it serves as both the head and the source of appended
// data, and no growing read is needed.
ParseResult<VtkXmlData> ParseVtkXml(std::string_view bytes) {
  ByteSource source(bytes);
  return Read(bytes, source);
}

ParseResult<VtkXmlData> LoadVtkXmlFile(InputFile& file) {
  ByteSource source(file);
  std::string head, error;
  // Heads grow from 64 KiB by eight each time, giving 65536, 524288 and 4194304 bytes and so on,
  // capped at the file size, until Check accepts one.
  for (std::uint64_t length = std::uint64_t{1} << 16;; length *= 8) {
    const std::string_view view = source.view(0, static_cast<std::size_t>(std::min(length, source.size())), head, error);
    // A failed read ends the load with its message.
    if (!error.empty()) return Result::Failure("vtk xml: " + error);
    switch (VtkXmlDocument::Check(view, source.size())) {
      case VtkXmlDocument::HeadState::kComplete: return Read(view, source);
      // Base64 appended data needs the whole file, so length becomes the size. After the loop's *=
      // 8, the next view is still capped at the size, and Check then returns kComplete.
      case VtkXmlDocument::HeadState::kNeedsWholeFile: length = source.size(); break;
      case VtkXmlDocument::HeadState::kNeedsMore: break;
    }
  }
}

}  // namespace Qorn::io
