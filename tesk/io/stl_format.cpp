/*
 * Reads STL mesh data in binary or ASCII form into a TriangleMesh, picking the form from the byte
 * count before looking at the text. Both readers send every corner through a VertexMerger, so a
 * position that repeats gets one shared vertex index, and both report progress through a
 * WorkTracker. Data of at least 84 bytes that fails the size check and does not begin with "solid"
 * is reported as truncated binary and not read as text.
 */
#include "tesk/io/stl_format.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "tesk/core/work_monitor.h"
#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

// Floats and the facet count are copied straight from the bytes, which only matches the file's
// byte order on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "binary data is read by copying bytes");

using Result = ParseResult<data::TriangleMesh>;
// An 80-byte header followed by a 4-byte facet count at offset 80.
constexpr size_t kHeadBytes = 84;
// Each facet is a 12-byte normal, three 12-byte corners and a 2-byte trailing field: 12+36+2 = 50.
constexpr size_t kFacetBytes = 50;

// Gives each distinct position one vertex index; positions compare by their
// bits, as the file wrote them.
class VertexMerger {
 public:
  explicit VertexMerger(data::TriangleMesh& mesh) : mesh_(mesh) {}
  uint32_t indexOf(data::Vec3 position) {
    Key key;
    // Keys are the raw float bits, so 0.0 and -0.0 give two different vertices.
    std::memcpy(key.data(), &position, sizeof key);
    // A new key is given the current vertex count, which is exactly the index of the vertex pushed
    // next.
    auto [found, added] = indices_.try_emplace(key, static_cast<uint32_t>(mesh_.vertices.size()));
    if (added) mesh_.vertices.push_back(position);
    return found->second;
  }

 private:
  using Key = std::array<uint32_t, 3>;
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return (size_t{key[0]} * 73856093u) ^ (size_t{key[1]} * 19349663u) ^ (size_t{key[2]} * 83492791u);
    }
  };
  data::TriangleMesh& mesh_;
  std::unordered_map<Key, uint32_t, KeyHash> indices_;
};

bool Finite(data::Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

uint32_t DeclaredFacets(std::string_view bytes) {
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, sizeof count);
  return count;
}

bool IsBinary(std::string_view bytes) {
  // Both the quotient and the remainder must fit; with a count of 2, only 84+2*50 = 184 bytes
  // passes. A file that begins with "solid" but matches in size is read as binary.
  return bytes.size() >= kHeadBytes && (bytes.size() - kHeadBytes) / kFacetBytes == DeclaredFacets(bytes) &&
         (bytes.size() - kHeadBytes) % kFacetBytes == 0;
}

Result ParseBinary(std::string_view bytes) {
  const uint32_t facets = DeclaredFacets(bytes);
  data::TriangleMesh mesh;
  mesh.triangles.reserve(facets);
  VertexMerger merger(mesh);
  WorkTracker tracker(facets, "reading the data");
  for (uint32_t facet = 0; facet < facets; ++facet) {
    tracker.reach(facet);
    // Facet 1's first corner is at 84 + 50 + 12 = 146.
    const char* at = bytes.data() + kHeadBytes + size_t{facet} * kFacetBytes + 12;  // past the facet normal
    data::TriangleMesh::Triangle triangle;
    for (int corner = 0; corner < 3; ++corner) {
      data::Vec3 position;
      std::memcpy(&position, at + corner * 12, 12);
      if (!Finite(position)) return Result::Failure("stl: facet " + std::to_string(facet) + " has a corner that is not a finite number");
      triangle[corner] = merger.indexOf(position);
    }
    mesh.triangles.push_back(triangle);
  }
  if (mesh.triangles.empty()) return Result::Failure("stl: the file holds no facets");
  return Result{std::move(mesh), {}};
}

Result ParseAscii(std::string_view bytes) {
  data::TriangleMesh mesh;
  VertexMerger merger(mesh);
  std::string_view rest = bytes, line;
  int number = 0, corners = 0;
  // One triangle is reused for every facet; corners is reset at "facet" and at "endloop".
  data::TriangleMesh::Triangle triangle{};
  bool sawSolid = false;
  WorkTracker tracker(bytes.size(), "reading the data");
  while (internal::NextLine(rest, line)) {
    tracker.reach(bytes.size() - rest.size());
    ++number;
    const auto words = internal::SplitBlanks(line);
    if (words.empty()) continue;
    const std::string where = "stl: line " + std::to_string(number) + ": ";
    if (words[0] == "solid") {
      sawSolid = true;
    } else if (words[0] == "facet") {
      corners = 0;
    } else if (words[0] == "vertex") {
      if (words.size() != 4) return Result::Failure(where + "a vertex needs three coordinates");
      auto x = internal::ParseFloat(words[1]), y = internal::ParseFloat(words[2]), z = internal::ParseFloat(words[3]);
      if (!x || !y || !z) return Result::Failure(where + "bad vertex " + internal::Quoted(line));
      // Checked before the write, so a fourth vertex never writes to triangle[3].
      if (corners == 3) return Result::Failure(where + "a facet with more than three vertices");
      triangle[corners++] = merger.indexOf({*x, *y, *z});
    } else if (words[0] == "endloop") {
      if (corners != 3) return Result::Failure(where + "a facet with " + std::to_string(corners) + " vertices, not three");
      mesh.triangles.push_back(triangle);
      corners = 0;
    } else if (words[0] != "outer" && words[0] != "endfacet" && words[0] != "endsolid") {
      return Result::Failure(where + "unexpected " + internal::Quoted(words[0]));
    }
  }
  if (!sawSolid) return Result::Failure("stl: the file is neither binary STL (its size does not match the facet count) nor ASCII STL (no 'solid' line)");
  if (mesh.triangles.empty()) return Result::Failure("stl: the file holds no facets");
  return Result{std::move(mesh), {}};
}

}  // namespace

ParseResult<data::TriangleMesh> ParseStl(std::string_view bytes) {
  if (IsBinary(bytes)) return ParseBinary(bytes);
  // Data shorter than 84 bytes always falls through to the ASCII reader; the expected size is
  // computed in 64 bits, so a count of 4294967295 gives 84 + 4294967295*50 without overflow.
  if (bytes.size() >= kHeadBytes && internal::Trim(bytes.substr(0, 5)) != "solid")
    return Result::Failure("stl: truncated binary data: the head declares " + std::to_string(DeclaredFacets(bytes)) +
                           " facets, which take " +
                           std::to_string(kHeadBytes + uint64_t{DeclaredFacets(bytes)} * kFacetBytes) +
                           " bytes, but the file has " + std::to_string(bytes.size()));
  return ParseAscii(bytes);
}

}  // namespace Qorn::io
