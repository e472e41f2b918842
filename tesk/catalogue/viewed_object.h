#pragma once

#include "tesk/objects/object.h"

namespace Qorn {

// A scene object that viewers draw (display modules, cameras, backgrounds):
// it joins the scene-object selection of every viewer under its
// RenderCategory when it is published and leaves them all when removed.
class ViewedObject : public VObject {
 public:
  bool remove() override;

 protected:
  void published() override;
};

}  // namespace Qorn
