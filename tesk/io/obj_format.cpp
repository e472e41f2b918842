/*
 * Reads Wavefront OBJ text into a triangle mesh one line at a time, and writes a mesh back out as
 * OBJ text. ParseObj keeps vertices and normals in the order they are read, so a face corner can
 * only name entries that come before it. For each vertex it remembers the normal that its corners
 * last named. The mesh gets per-vertex normals only if every vertex got one and no vertex was
 * given two different normal values. WriteObj writes the vertices, then any normals one per
 * vertex, then each triangle with 1-based indices.
 */
#include "tesk/io/obj_format.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

using internal::ParseFloat;
using internal::ParseInteger;
using internal::Quoted;

std::string AtLine(size_t line, const std::string& message) {
  return "obj line " + std::to_string(line) + ": " + message;
}

// words[0] is the keyword ("v" or "vn"), so the size check accepts exactly three or four numbers
// after it.
std::optional<data::Vec3> ParseVec3(const std::vector<std::string_view>& words) {
  // A fourth (w) component is allowed and ignored.
  if (words.size() != 4 && words.size() != 5) return std::nullopt;
  auto x = ParseFloat(words[1]), y = ParseFloat(words[2]), z = ParseFloat(words[3]);
  if (!x || !y || !z) return std::nullopt;
  return data::Vec3{*x, *y, *z};
}

// Resolves a 1-based or negative (relative) index against count entries.
std::optional<uint32_t> ResolveIndex(std::string_view word, size_t count) {
  auto index = ParseInteger(word);
  if (!index || *index == 0) return std::nullopt;
  // With count 5: "2" gives 1, "-1" gives 4 and "-5" gives 0. "-6" gives -1 and "6" gives 5, and
  // both fail the range check below. Zero was already rejected because OBJ counts from 1.
  long long resolved = *index > 0 ? *index - 1 : static_cast<long long>(count) + *index;
  if (resolved < 0 || resolved >= static_cast<long long>(count)) return std::nullopt;
  return static_cast<uint32_t>(resolved);
}

// One face corner: its 0-based vertex index and, only for the "v//n" or "v/t/n" forms, its 0-based
// normal index.
struct Corner {
  uint32_t vertex;
  std::optional<uint32_t> normal;
};

}  // namespace

ParseResult<data::TriangleMesh> ParseObj(std::string_view bytes) {
  using Result = ParseResult<data::TriangleMesh>;
  data::TriangleMesh mesh;
  std::vector<data::Vec3> normals;
  std::vector<std::optional<uint32_t>> vertexNormal;  // per vertex, the normal its corners name
  // Cleared as soon as a vertex is given two normals whose values differ.
  bool normalsConsistent = true;

  std::string_view line;
  size_t number = 0;
  const size_t size = bytes.size();
  WorkTracker tracker(size, "reading the data");
  while (internal::NextLine(bytes, line)) {
    // Progress is the number of bytes consumed, since NextLine moves bytes past each line it
    // returns.
    tracker.reach(size - bytes.size());
    ++number;
    auto words = internal::SplitBlanks(line);
    if (words.empty() || words[0].front() == '#') continue;
    if (words[0] == "v") {
      auto vertex = ParseVec3(words);
      if (!vertex) return Result::Failure(AtLine(number, "a vertex needs three numbers"));
      mesh.vertices.push_back(*vertex);
      // Keeps vertexNormal the same length as the vertices, so any resolved vertex index is also
      // valid in it.
      vertexNormal.emplace_back();
    } else if (words[0] == "vn") {
      auto normal = ParseVec3(words);
      if (!normal) return Result::Failure(AtLine(number, "a normal needs three numbers"));
      normals.push_back(*normal);
    } else if (words[0] == "f") {
      if (words.size() < 4) return Result::Failure(AtLine(number, "a face needs at least three corners"));
      std::vector<Corner> corners;
      for (size_t i = 1; i < words.size(); ++i) {
        std::string_view word = words[i];
        size_t slash = word.find('/');
        // With no slash, substr(0, npos) takes the whole word. Resolving against the vertices read
        // so far makes a forward reference fail.
        auto vertex = ResolveIndex(word.substr(0, slash), mesh.vertices.size());
        if (!vertex)
          return Result::Failure(AtLine(number, "corner " + Quoted(word) + " names no vertex of the " +
                                                    std::to_string(mesh.vertices.size()) + " read so far"));
        Corner corner{*vertex, std::nullopt};
        // "7/2/3" has its second slash at 3, so the normal is "3". "7//3" has it right after the
        // first slash, giving normal "3". "7/2" and "7" have no second slash and so no normal. The
        // texture part between the slashes is never parsed.
        size_t second = slash == std::string_view::npos ? slash : word.find('/', slash + 1);
        if (second != std::string_view::npos) {
          corner.normal = ResolveIndex(word.substr(second + 1), normals.size());
          if (!corner.normal)
            return Result::Failure(AtLine(number, "corner " + Quoted(word) + " names no normal of the " +
                                                      std::to_string(normals.size()) + " read so far"));
        }
        corners.push_back(corner);
      }
      // Normals are compared by value, not by index, so two "vn" lines with equal numbers do not
      // conflict. A later corner's index replaces the earlier one for the same vertex.
      for (const Corner& corner : corners) {
        auto& known = vertexNormal[corner.vertex];
        if (!corner.normal) continue;
        if (known && normals[*known] != normals[*corner.normal]) normalsConsistent = false;
        known = corner.normal;
      }
      // A fan with corners a b c d gives (a,b,c) and (a,c,d), so n corners give n-2 triangles.
      for (size_t i = 1; i + 1 < corners.size(); ++i)
        mesh.triangles.push_back({corners[0].vertex, corners[i].vertex, corners[i + 1].vertex});
    }
  }
  if (mesh.vertices.empty()) return Result::Failure("obj: the file holds no vertices");
  if (mesh.triangles.empty()) return Result::Failure("obj: the file holds no faces");

  // Normals are kept only when they are consistent and every vertex has one. A vertex that no face
  // gives a normal, including a vertex no face uses, drops them for the whole mesh.
  bool everyVertexHasNormal = normalsConsistent;
  for (const auto& normal : vertexNormal) everyVertexHasNormal = everyVertexHasNormal && normal.has_value();
  if (everyVertexHasNormal) {
    mesh.normals.reserve(mesh.vertices.size());
    // By this point every vertexNormal entry holds an index, so the mesh gets one normal per
    // vertex in vertex order.
    for (const auto& normal : vertexNormal) mesh.normals.push_back(normals[*normal]);
  }
  return Result{std::move(mesh), {}};
}

std::string WriteObj(const data::TriangleMesh& mesh) {
  using internal::FormatFloat;
  std::string text = "# " + std::to_string(mesh.vertices.size()) + " vertices, " +
                     std::to_string(mesh.triangles.size()) + " triangles\n";
  for (const auto& v : mesh.vertices)
    text += "v " + FormatFloat(v.x) + ' ' + FormatFloat(v.y) + ' ' + FormatFloat(v.z) + '\n';
  const bool withNormals = mesh.hasNormals();
  if (withNormals)
    for (const auto& n : mesh.normals)
      text += "vn " + FormatFloat(n.x) + ' ' + FormatFloat(n.y) + ' ' + FormatFloat(n.z) + '\n';
  for (const auto& triangle : mesh.triangles) {
    text += 'f';
    for (uint32_t corner : triangle) {
      // The index is made 1-based. The same number serves as the normal index because normals are
      // written one per vertex in vertex order, which the reader maps back to the same per-vertex
      // normal.
      std::string index = std::to_string(corner + 1);
      text += ' ' + index;
      if (withNormals) text += "//" + index;
    }
    text += '\n';
  }
  return text;
}

}  // namespace Qorn::io
