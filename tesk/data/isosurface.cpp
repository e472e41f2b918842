#include "tesk/data/isosurface.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "tesk/data/mesh_normals.h"

namespace Qorn::data {

namespace {

// Cube corner c lies at offset (c & 1, (c >> 1) & 1, (c >> 2) & 1). The six
// tetrahedra all share the diagonal 0-7 and walk to it one axis at a time; the
// same split in every cell makes shared cell faces carry the same diagonal.
constexpr std::array<std::array<int, 4>, 6> kTetrahedra = {{
    {0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7},
}};

struct Corner {
  std::size_t id;  // the sample's index in the grid
  Vec3 position;
  float value;
  bool inside;
};

class TetrahedraMarcher {
 public:
  TetrahedraMarcher(const ScalarGrid& grid, float isovalue) : grid_(grid), isovalue_(isovalue) {}

  TriangleMesh run() {
    for (int k = 0; k + 1 < grid_.nz; ++k) {
      for (int j = 0; j + 1 < grid_.ny; ++j) {
        for (int i = 0; i + 1 < grid_.nx; ++i) marchCell(i, j, k);
      }
    }
    fillDegenerateNormals();
    return std::move(mesh_);
  }

 private:
  void marchCell(int i, int j, int k) {
    // Most cells lie wholly on one side; they are skipped before any geometry.
    int inside_count = 0;
    for (int c = 0; c < 8; ++c) {
      inside_count += grid_.at(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1)) > isovalue_ ? 1 : 0;
    }
    if (inside_count == 0 || inside_count == 8) return;
    std::array<Corner, 8> corners;
    for (int c = 0; c < 8; ++c) {
      const int ci = i + (c & 1), cj = j + ((c >> 1) & 1), ck = k + ((c >> 2) & 1);
      const float value = grid_.at(ci, cj, ck);
      corners[c] = {grid_.index(ci, cj, ck), grid_.positionOf(ci, cj, ck), value, value > isovalue_};
    }
    for (const auto& tet : kTetrahedra) {
      marchTetrahedron({corners[tet[0]], corners[tet[1]], corners[tet[2]], corners[tet[3]]});
    }
  }

  // Emits the piece of surface inside one tetrahedron, facing from its inside
  // corners towards its outside ones. The facing is decided from the sign of the
  // tetrahedron's volume, never from the (possibly degenerate) triangle itself,
  // so neighbouring pieces always agree.
  void marchTetrahedron(std::array<Corner, 4> t) {
    int inside_count = 0;
    for (const Corner& c : t) inside_count += c.inside ? 1 : 0;
    if (inside_count == 0 || inside_count == 4) return;

    // Reorder so that the lone corner (inside_count 1 or 3) or the two inside
    // corners (inside_count 2) come first; the reordering's effect on facing is
    // captured by the volume sign computed afterwards.
    std::array<Corner, 4> o{};
    int front = 0, back = 3;
    const bool lone_is_inside = inside_count == 1;
    for (const Corner& c : t) {
      const bool to_front = inside_count == 2 ? c.inside : (c.inside == lone_is_inside);
      if (to_front) {
        o[front++] = c;
      } else {
        o[back--] = c;
      }
    }
    const float volume = Dot(Cross(o[1].position - o[0].position, o[2].position - o[0].position),
                             o[3].position - o[0].position);
    const bool positive = volume > 0.0f;

    if (inside_count == 2) {
      const std::uint32_t ac = edgeVertex(o[0], o[2]), ad = edgeVertex(o[0], o[3]);
      const std::uint32_t bd = edgeVertex(o[1], o[3]), bc = edgeVertex(o[1], o[2]);
      addTriangle(ac, ad, bd, positive);
      addTriangle(ac, bd, bc, positive);
      return;
    }
    const std::uint32_t ab = edgeVertex(o[0], o[1]), ac = edgeVertex(o[0], o[2]);
    const std::uint32_t ad = edgeVertex(o[0], o[3]);
    // (ab, ac, ad) faces away from corner 0 when the volume is positive; that is
    // right when corner 0 is the lone inside corner and wrong when it is outside.
    addTriangle(ab, ac, ad, positive == lone_is_inside);
  }

  void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, bool keep_order) {
    if (keep_order) {
      mesh_.triangles.push_back({a, b, c});
    } else {
      mesh_.triangles.push_back({a, c, b});
    }
  }

  // The vertex where the surface crosses the grid edge between two corners, made
  // once per edge so that all tetrahedra around it share it.
  std::uint32_t edgeVertex(const Corner& p, const Corner& q) {
    const Corner& low = p.id < q.id ? p : q;
    const Corner& high = p.id < q.id ? q : p;
    const std::uint64_t key = static_cast<std::uint64_t>(low.id) * grid_.samples.size() + high.id;
    auto [entry, created] = edge_vertices_.try_emplace(key, static_cast<std::uint32_t>(mesh_.vertices.size()));
    if (!created) return entry->second;
    float t = (isovalue_ - low.value) / (high.value - low.value);
    // A NaN sample counts as outside; its edge is cut half way rather than at NaN.
    if (!(t >= 0.0f && t <= 1.0f)) t = std::isnan(t) ? 0.5f : (t < 0.0f ? 0.0f : 1.0f);
    mesh_.vertices.push_back(Lerp(low.position, high.position, t));
    const Vec3 gradient = Lerp(gradientAt(low.id), gradientAt(high.id), t);
    mesh_.normals.push_back(Normalize(-gradient));
    return entry->second;
  }

  // Central differences, one-sided at the grid's border.
  Vec3 gradientAt(std::size_t id) const {
    const std::size_t plane = static_cast<std::size_t>(grid_.nx) * grid_.ny;
    const int i = static_cast<int>(id % grid_.nx);
    const int j = static_cast<int>((id / grid_.nx) % grid_.ny);
    const int k = static_cast<int>(id / plane);
    const int index[3] = {i, j, k};
    Vec3 gradient;
    for (int axis = 0; axis < 3; ++axis) {
      int lower[3] = {i, j, k};
      int upper[3] = {i, j, k};
      lower[axis] = index[axis] > 0 ? index[axis] - 1 : index[axis];
      upper[axis] = index[axis] + 1 < grid_.count(axis) ? index[axis] + 1 : index[axis];
      const int steps = upper[axis] - lower[axis];
      if (steps == 0) continue;
      const float difference = grid_.at(upper[0], upper[1], upper[2]) - grid_.at(lower[0], lower[1], lower[2]);
      gradient[axis] = difference / (steps * grid_.spacing[axis]);
    }
    return gradient;
  }

  // Where the field is flat the gradient says nothing; the surface's own shape
  // gives the normal there instead.
  void fillDegenerateNormals() {
    bool any_flat = false;
    for (const Vec3& n : mesh_.normals) any_flat = any_flat || !(Length(n) > 0.5f);
    if (!any_flat) return;
    TriangleMesh shape{mesh_.vertices, {}, mesh_.triangles};
    ComputeVertexNormals(shape);
    for (std::size_t v = 0; v < mesh_.normals.size(); ++v) {
      if (!(Length(mesh_.normals[v]) > 0.5f)) mesh_.normals[v] = shape.normals[v];
    }
  }

  const ScalarGrid& grid_;
  const float isovalue_;
  TriangleMesh mesh_;
  std::unordered_map<std::uint64_t, std::uint32_t> edge_vertices_;
};

}  // namespace

TriangleMesh Isosurface(const ScalarGrid& grid, float isovalue) {
  if (!IsWellFormed(grid) || grid.nx < 2 || grid.ny < 2 || grid.nz < 2) return {};
  return TetrahedraMarcher(grid, isovalue).run();
}

}  // namespace Qorn::data
