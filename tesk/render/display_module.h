#pragma once

#include <optional>

#include "tesk/render/draw_item.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// What a viewer draws of an object in its selection outside the camera band.
// The display modules (catalogue/display_modules.h) build on this folder, so
// the renderer reaches them only through this.
class VDisplayModule {
 public:
  virtual ~VDisplayModule() = default;
  // What the module draws through context, read under the scene lock; none
  // when it has nothing to draw (unfed, empty data).
  virtual std::optional<DrawItem> drawItem(const Tessel::StrongPtr<ValuePool>& context) const = 0;
};

// The plain backdrop behind everything a viewer draws: the first one in the
// selection gives the frame's clear colour.
class VBackdrop {
 public:
  virtual ~VBackdrop() = default;
  // The clear colour through context, read under the scene lock.
  virtual data::Color backdropColor(const Tessel::StrongPtr<ValuePool>& context) const = 0;
};

}  // namespace Qorn
