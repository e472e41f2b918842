// What each display module gives the renderer to draw (VDisplayModule).
#include "tesk/catalogue/display_modules.h"

#include <algorithm>
#include <span>

#include "tesk/catalogue/array_input.h"
#include "tesk/data/array_choice.h"
#include "tesk/data/scalar_grid.h"
#include "tesk/values/color_value.h"

namespace Qorn {

namespace {

// The input's value through context, or fallback when the object has no
// such input.
template <class T>
T InputOr(const VObject& object, const char* name, const Tessel::StrongPtr<ValuePool>& context, T fallback) {
  // getSlot lets callers read inputs a module may lack, such as LineWidth, which SurfaceDisplay
  // adds only in wireframe style, and Color, which SliceImageDisplay never has.
  return object.getSlot(name) ? object.readInput<T>(name, context) : fallback;
}

// The module's colour with its opacity folded into alpha.
data::Color ModuleColor(const VObject& module, const Tessel::StrongPtr<ValuePool>& context) {
  // A module without Color or Opacity inputs gets opaque white.
  return DrawColor(InputOr<VColor>(module, DisplayInputs::kColor, context, VColor{1, 1, 1, 1}),
                 InputOr<double>(module, DisplayInputs::kOpacity, context, 1.0));
}

data::Colormap ModuleColormap(const VObject& module, const Tessel::StrongPtr<ValuePool>& context) {
  // An unwired Colormap input reads as null, its default, and then the first name ColormapNames
  // lists is used.
  const data::SharedColormap wired = module.readInput<data::SharedColormap>(DisplayInputs::kColormap, context);
  return wired ? *wired : data::NamedColormap(data::ColormapNames().front());
}

}  // namespace

// Returns nothing when the mesh is unwired or has no triangles, so the renderer has nothing to
// draw for this module.
std::optional<DrawItem> SurfaceDisplay::drawItem(const Tessel::StrongPtr<ValuePool>& context) const {
  DrawItem item;
  item.mesh = readInput<data::SharedTriangleMesh>(SurfaceDisplay::kInput, context);
  if (!item.mesh || item.mesh->triangles.empty()) return std::nullopt;
  item.color = ModuleColor(*this, context);
  if (item.mesh->hasColors()) {
    // The colours the file gave its vertices, at the module's opacity.
    item.colors = item.mesh->colors;
    // Each vertex keeps its own alpha, scaled by the module's opacity: alpha 0.5 at opacity 0.4
    // draws at 0.2.
    for (data::Color& color : item.colors) color.a *= item.color.a;
  }
  // The style is fixed at construction; only wireframe changes the kind and reads a width, because
  // only that style has a LineWidth input.
  switch (style_) {
    case SurfaceDisplay::Style::kShaded: item.shading = Shading::kSmooth; break;
    case SurfaceDisplay::Style::kFlat: item.shading = Shading::kFlat; break;
    case SurfaceDisplay::Style::kDebug: item.shading = Shading::kNormalColors; break;
    case SurfaceDisplay::Style::kWireframe:
      item.kind = DrawItem::Kind::kTriangleEdges;
      item.size = static_cast<float>(InputOr<double>(*this, DisplayInputs::kLineWidth, context, 1.0));
      break;
  }
  return item;
}

std::optional<DrawItem> PointsDisplay::drawItem(const Tessel::StrongPtr<ValuePool>& context) const {
  DrawItem item;
  item.kind = DrawItem::Kind::kPoints;
  item.points = readInput<data::SharedPointCloud>(PointsDisplay::kPointsInput, context);
  // The cloud wins; when it is unwired or empty the vertices of the mesh input are drawn instead.
  if (!item.points || item.points->points.empty()) {
    // Cleared so the mesh path leaves item.points null, which the scalar and colour branches below
    // test, so mesh vertices are never coloured by scalars.
    item.points = nullptr;
    item.mesh = readInput<data::SharedTriangleMesh>(PointsDisplay::kMeshInput, context);
    if (!item.mesh || item.mesh->vertices.empty()) return std::nullopt;
  }
  item.color = ModuleColor(*this, context);
  item.size = static_cast<float>(InputOr<double>(*this, DisplayInputs::kPointSize, context, 3.0));
  std::span<const float> scalars;
  // Scalar colouring applies only to a cloud, and only while ColorByScalar is on; a module without
  // that input counts as on.
  if (item.points && InputOr<bool>(*this, DisplayInputs::kUseScalars, context, true)) {
    // The selected name of the Array enum; with nothing selected the check below uses the cloud's
    // own scalars.
    const std::string choice = InputOr<VEnum>(*this, kArrayInput, context, VEnum()).selectedName();
    // The points' own scalar is drawn in place; another field is read out once per frame.
    if (item.points->hasScalars() && (choice.empty() || choice == data::ScalarChoices(*item.points).front())) {
      scalars = item.points->scalars;
    } else if (auto values = data::ScalarValues(*item.points, choice); !values.empty()) {
      // The read-out values are owned by the item through a shared pointer, so the span taken next
      // stays valid for as long as the item lives.
      item.scalarValues = std::make_shared<const std::vector<float>>(std::move(values));
      scalars = *item.scalarValues;
    }
  }
  if (!scalars.empty()) {
    const data::Colormap colormap = ModuleColormap(*this, context);
    ScalarColoring& coloring = item.scalarColoring.emplace();
    coloring.scalars = scalars;
    // The span is non-empty here, so both iterators point at values; low and high are the ends of
    // the range the table spreads over.
    const auto [low, high] = std::minmax_element(coloring.scalars.begin(), coloring.scalars.end());
    coloring.low = *low;
    coloring.high = *high;
    // Samples the map evenly: entry i sits at i/(size-1), so a five-entry table would take
    // positions 0, 0.25, 0.5, 0.75 and 1.
    for (size_t i = 0; i < coloring.table.size(); ++i) {
      coloring.table[i] = colormap.at(static_cast<float>(i) / (coloring.table.size() - 1));
      coloring.table[i].a *= item.color.a;
    }
  } else if (item.points && item.points->hasColors()) {
    item.colors = item.points->colors;
    for (data::Color& color : item.colors) color.a *= item.color.a;
  }
  return item;
}

std::optional<DrawItem> LinesDisplay::drawItem(const Tessel::StrongPtr<ValuePool>& context) const {
  DrawItem item;
  item.kind = DrawItem::Kind::kLines;
  item.lines = readInput<data::SharedLineSet>(LinesDisplay::kInput, context);
  if (!item.lines || item.lines->segments.empty()) return std::nullopt;
  item.color = ModuleColor(*this, context);
  item.size = static_cast<float>(InputOr<double>(*this, DisplayInputs::kLineWidth, context, 1.5));
  return item;
}

// The slice's plane as a grid of unlit quads, each sample a vertex coloured
// through the colour map over the slice's value range.
std::optional<DrawItem> SliceImageDisplay::drawItem(const Tessel::StrongPtr<ValuePool>& context) const {
  const data::SharedSliceImage image = readInput<data::SharedSliceImage>(SliceImageDisplay::kInput, context);
  if (!image || !data::IsWellFormed(image->plane)) return std::nullopt;
  const data::ScalarGrid& plane = image->plane;
  // The in-plane axes are the two not cut across: X across gives u=1, v=2; Y gives u=0, v=2; Z
  // gives u=0, v=1.
  const int across = static_cast<int>(image->axis);
  const int u = across == 0 ? 1 : 0, v = across == 2 ? 1 : 2;
  const int nu = plane.count(u), nv = plane.count(v);
  // One quad needs at least two samples each way.
  if (nu < 2 || nv < 2) return std::nullopt;

  const float opacity = static_cast<float>(InputOr<double>(*this, DisplayInputs::kOpacity, context, 1.0));
  const data::Colormap colormap = ModuleColormap(*this, context);
  // The range covers this slice's values only, so the map stretches across what the plane shows.
  const data::ValueRange range = data::RangeOf(plane);
  data::TriangleMesh mesh;
  DrawItem item;
  mesh.vertices.reserve(static_cast<size_t>(nu) * nv);
  item.colors.reserve(mesh.vertices.capacity());
  // WithSamples hands the lambda the samples in their stored element type; each is converted to
  // float before mapping.
  data::WithSamples(plane.samples, [&]<class T>(std::span<const T> samples) {
    // Vertices go row by row with a running fastest, so sample (a, b) becomes vertex b*nu + a,
    // which the triangle loop relies on.
    for (int b = 0; b < nv; ++b) {
      for (int a = 0; a < nu; ++a) {
        // The coordinate across the slice stays 0.
        int index[3] = {0, 0, 0};
        index[u] = a;
        index[v] = b;
        mesh.vertices.push_back(plane.positionOf(index[0], index[1], index[2]));
        const float value = static_cast<float>(samples[plane.index(index[0], index[1], index[2])]);
        data::Color color = colormap.map(value, range.min, range.max);
        color.a *= opacity;
        item.colors.push_back(color);
      }
    }
  });
  for (int b = 0; b + 1 < nv; ++b) {
    for (int a = 0; a + 1 < nu; ++a) {
      // Each cell splits along its diagonal into two triangles; with nu = 3, cell a=1, b=0 has
      // corner 1, right 2, up 4 and diagonal 5.
      const uint32_t corner = static_cast<uint32_t>(b * nu + a);
      const uint32_t right = corner + 1, up = corner + nu, diagonal = corner + nu + 1;
      mesh.triangles.push_back({corner, right, diagonal});
      mesh.triangles.push_back({corner, diagonal, up});
    }
  }
  item.mesh = data::Share(std::move(mesh));
  item.shading = Shading::kUnlit;
  item.color = {1, 1, 1, opacity};
  return item;
}

}  // namespace Qorn
