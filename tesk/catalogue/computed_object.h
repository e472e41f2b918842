#pragma once

#include "tesk/objects/object.h"

namespace Qorn {

// A scene object whose outputs are computed from its inputs (data sources and
// transforms). It asks for its first update as soon as it is published, so a
// new source has data on the next update step without anyone scheduling it.
class ComputedObject : public VObject {
 protected:
  void published() override;
};

}  // namespace Qorn
