#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "tesk/core/reference.h"
#include "tesk/objects/slot_container.h"
#include "tesk/render/interaction_event.h"
#include "tesk/render/view_camera.h"
#include "tesk/values/value.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// The camera navigator's behaviour (the object is the catalogue's, in
// scene_furniture.h): turns the interaction events its input receives into
// moves of its camera, separately in every context (each viewer navigates
// its own view).
//
// - A drag with the left button held orbits the camera around its target
//   (OrbitSpeed degrees per pixel); with the right button it pans camera and
//   target together (in proportion to the distance to the target).
// - A wheel movement zooms: each step moves the camera ZoomSpeed of the way
//   to its target (negative steps move it away). The step is the change of
//   the absolute wheel position, or, when that stays, the relative wheel
//   value of an event that repeats the previous one in everything else.
// - While a drag it started is in progress (from the press to the release
//   of its button, or until the gesture id changes) it holds an
//   InteractionGrabber and sets it on the event in that context, so other
//   consumers see the event as grabbed; it lets go at the end. Events
//   grabbed by someone else are left alone.
//
// Each published event is consumed once, however often the navigator
// updates. Called by the navigator's update under the scene lock.
class CameraNavigation {
 public:
  // The navigator's inputs it reads.
  static constexpr const char* kInput = "Interaction";        // VInteractionEvent
  static constexpr const char* kOrbitSpeed = "OrbitSpeed";    // double, degrees per pixel
  static constexpr const char* kZoomSpeed = "ZoomSpeed";      // double, fraction per wheel step

  // The camera to steer, asked only once an event calls for a move; empty
  // when there is none.
  using SteeredCamera = std::function<Tessel::StrongPtr<VViewCamera>()>;

  // Consumes the event on navigator's input through context.
  void consume(const VSlotContainer& navigator, const SteeredCamera& steeredCamera,
               const Tessel::StrongPtr<ValuePool>& context);

 private:
  struct ContextState {
    Tessel::StrongPtr<VValueBase> lastSeen;  // the published event value last consumed
    VInteractionEvent lastEvent;
    bool hasLastEvent = false;
    bool dragging = false;
    uint32_t dragButton = 0;
    uint64_t dragId = 0;
    int32_t dragX = 0, dragY = 0;
    Tessel::StrongPtr<VInteractionEvent::InteractionGrabber> grabber;
  };

  std::map<uint64_t, ContextState> states_;  // by ValuePool::id(), 0 for the global context
};

}  // namespace Qorn
