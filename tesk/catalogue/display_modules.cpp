/*
 * Builds the inputs of each display module and, for points, keeps the Array choices in step with
 * the wired cloud. Data inputs are one value for all viewers, while colour, opacity, size and
 * Array settings are per viewer, so each viewer's context can hold its own value. The opacity,
 * size, width and ColorByScalar defaults set here equal the fallbacks the drawing code uses when
 * an input is absent.
 */
#include "tesk/catalogue/display_modules.h"

#include "tesk/catalogue/array_input.h"
#include "tesk/data/array_choice.h"
#include "tesk/data/shared_data.h"
#include "tesk/values/color_value.h"

namespace Qorn {

namespace {

// Settings a viewer keeps for itself: the same data can look different in two
// viewers, as users of side-by-side views expect.
InputOptions PerViewer(const char* help) { return {.help = help, .contextScoped = true}; }
// The range bounds the setting, e.g. opacity from 0 to 1 and line widths from 0.5 to 32 pixels.
InputOptions PerViewer(const char* help, double min, double max) {
  return {.help = help, .contextScoped = true, .min = min, .max = max};
}

constexpr const char* kColorHelp = "Colour used where no colour map applies";
constexpr const char* kOpacityHelp = "0 is invisible, 1 is opaque";
constexpr const char* kColormapHelp = "Colour map for scalar values; wire a Colormap object's output here";

}  // namespace

SurfaceDisplay::SurfaceDisplay(Style style) : style_(style) {
  addInput<data::SharedTriangleMesh>(kInput, nullptr, {.help = "The mesh to draw"});
  addInput<VColor>(DisplayInputs::kColor, VColor{0.8, 0.8, 0.85, 1}, PerViewer(kColorHelp));
  addInput<double>(DisplayInputs::kOpacity, 1.0, PerViewer(kOpacityHelp, 0, 1));
  // Only the wireframe style gets a LineWidth input; drawing reads it with a fallback, so the
  // other styles never ask for it.
  if (style_ == Style::kWireframe) {
    addInput<double>(DisplayInputs::kLineWidth, 1.0, PerViewer("Line width in pixels", 0.5, 32));
  }
}

PointsDisplay::PointsDisplay() {
  addInput<data::SharedPointCloud>(kPointsInput, nullptr, {.help = "The points to draw"});
  addInput<data::SharedTriangleMesh>(kMeshInput, nullptr, {.help = "A mesh whose vertices are drawn as points"});
  addInput<VColor>(DisplayInputs::kColor, VColor{0.9, 0.9, 0.9, 1}, PerViewer(kColorHelp));
  addInput<double>(DisplayInputs::kOpacity, 1.0, PerViewer(kOpacityHelp, 0, 1));
  addInput<double>(DisplayInputs::kPointSize, 3.0, PerViewer("Dot diameter in pixels", 1, 64));
  addInput<bool>(DisplayInputs::kUseScalars, true,
                 PerViewer("Colour each point by its scalar through the colour map, when the points carry scalars"));
  // Not per viewer: the map arrives wired from a ColormapObject's output and is the same in every
  // viewer.
  addInput<data::SharedColormap>(DisplayInputs::kColormap, nullptr, {.help = kColormapHelp});
  // The parameter is kept so update can refill its list of choices whenever the cloud changes.
  array_ = addInput<VEnum>(kArrayInput, VEnum(),
                           PerViewer("The scalar the points are coloured by: one of their arrays, a vector's "
                                     "magnitude or one of its components; their own scalar until chosen"));
}

void PointsDisplay::update(const Tessel::StrongPtr<ValuePool>& context) {
  const auto cloud = readInput<data::SharedPointCloud>(kPointsInput, context);
  // With no cloud wired, the choices already offered stay as they are.
  if (!cloud) return;
  const std::vector<std::string> choices = data::ScalarChoices(*cloud);
  // The choices go to the shared value first and then, when a viewer's context is given, to that
  // viewer's own value, since Array is a per-viewer setting.
  OfferArrayChoices(*array_, choices, nullptr);
  if (context) OfferArrayChoices(*array_, choices, context);
}

LinesDisplay::LinesDisplay() {
  addInput<data::SharedLineSet>(kInput, nullptr, {.help = "The segments to draw"});
  addInput<VColor>(DisplayInputs::kColor, VColor{1.0, 0.85, 0.2, 1}, PerViewer(kColorHelp));
  addInput<double>(DisplayInputs::kOpacity, 1.0, PerViewer(kOpacityHelp, 0, 1));
  addInput<double>(DisplayInputs::kLineWidth, 1.5, PerViewer("Line width in pixels", 0.5, 32));
}

SliceImageDisplay::SliceImageDisplay() {
  addInput<data::SharedSliceImage>(kInput, nullptr, {.help = "The slice to draw"});
  // No Color input here: the slice takes its colours from the map, and its item colour is white at
  // this opacity.
  addInput<double>(DisplayInputs::kOpacity, 1.0, PerViewer(kOpacityHelp, 0, 1));
  addInput<data::SharedColormap>(DisplayInputs::kColormap, nullptr,
                                 {.help = "Colour map from the slice's value range; wire a Colormap object's output "
                                          "here (unwired: the first built-in map)"});
}

}  // namespace Qorn
