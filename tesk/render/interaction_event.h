#pragma once

#include <cstdint>
#include <string>

#include "tesk/core/reference.h"

namespace Qorn {

// One mouse, wheel or keyboard event at a viewer, the value of the scene's
// interaction output. Consumers compare events to see what changed.
class VInteractionEvent {
 public:
  // Whoever holds exclusive use of the current gesture (a dragged handle, a
  // navigating camera); other consumers leave a grabbed event alone.
  class InteractionGrabber : public Tessel::ReferenceBase<InteractionGrabber> {
   public:
    ~InteractionGrabber() override = default;
  };

  explicit VInteractionEvent(uint64_t id = 0, Tessel::StrongPtr<InteractionGrabber> grabber = {})
      : interactionId(id), grabber(std::move(grabber)) {}

  int32_t x = 0;  // pixels from the left
  int32_t y = 0;  // pixels from the bottom (upward)
  double posx = 0;  // 0..1 from the left
  double posy = 0;  // 0..1 from the top (top-down)
  double wheel = 0;          // absolute wheel position
  double wheelRelative = 0;  // wheel movement since the previous event
  uint64_t interactionId = 0;  // one gesture (press .. release) keeps one id
  std::string text;          // text of keys pressed
  std::string releasedText;  // text of keys released
  uint32_t state = 0;        // held buttons and modifiers, see the k* bits
  Tessel::StrongPtr<InteractionGrabber> grabber;

  static constexpr uint32_t kLeft = 0x01, kRight = 0x02, kMiddle = 0x04, kShift = 0x08,
                            kCtrl = 0x10, kAlt = 0x20, kMod4 = 0x40;

  friend bool operator==(const VInteractionEvent&, const VInteractionEvent&) = default;
};

}  // namespace Qorn
