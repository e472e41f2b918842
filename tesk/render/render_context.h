#pragma once

#include <vector>

#include "tesk/render/camera.h"

namespace Qorn {

// The geometry of one rendered view: camera and frustum at the near plane.
struct VWorldView {
  VCamera camera;
  double left = -1, right = 1, bottom = -1, top = 1;
  double nearVal = 0.1, farVal = 100;
  bool orthographic = false;
};

// The views of a frame (one per view, each with layers; this host renders
// one layer per view).
class LayeredMultiViews {
 public:
  // The world view of view in layer (layer 0 is the only one); a default
  // view when view is out of range.
  const VWorldView& getWorldView(int view, int layer) const;
  void setWorldView(int view, const VWorldView& worldView);

 private:
  std::vector<VWorldView> views_;
};

// What the renderer hands to the frame receiver at the end of a frame.
struct VRenderContext {
  LayeredMultiViews views;
  int view = 0;  // the view being rendered
};

inline const VWorldView& LayeredMultiViews::getWorldView(int view, int layer) const {
  static const VWorldView kDefault;
  if (layer != 0 || view < 0 || view >= static_cast<int>(views_.size())) return kDefault;
  return views_[view];
}

inline void LayeredMultiViews::setWorldView(int view, const VWorldView& worldView) {
  if (view < 0) return;
  if (view >= static_cast<int>(views_.size())) views_.resize(view + 1);
  views_[view] = worldView;
}

}  // namespace Qorn
