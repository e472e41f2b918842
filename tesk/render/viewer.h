#pragma once

#include <vector>

#include "tesk/objects/object.h"
#include "tesk/render/frame_buffer.h"
#include "tesk/render/scene_objects.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

// A view of the scene: a scene object with a frame-buffer input (the active
// renderer, or none) and a scene-objects input (what it draws). On creation
// it owns a new ValuePool named after itself (it may instead share another
// viewer's pool, or own none), starts out showing what the first existing
// viewer shows (a split view), and gets a SoftwareRenderer drawing through
// its pool unless rendering is switched off (see RenderingAvailable).
class Viewer : public VObject {
 public:
  static constexpr const char* kFrameBufferInput = "FrameBuffer";
  static constexpr const char* kSceneObjectsInput = "SceneObjects";

  Viewer();

  // The viewer's own value context, or an empty pointer.
  Tessel::StrongPtr<ValuePool> valuePool() const;
  void setValuePool(Tessel::StrongPtr<ValuePool> pool);

  // Adds object to what this viewer draws (the global value of its
  // scene-objects input), under category.
  void show(int category, const Tessel::StrongPtr<VObject>& object);
  void hide(const Tessel::StrongPtr<VObject>& object);
  // The viewers in the scene, in creation order.
  static std::vector<Tessel::StrongPtr<Viewer>> AllViewers();
  // Every live viewer shows object under category.
  static void ShowInAllViewers(int category, const Tessel::StrongPtr<VObject>& object);

  // The global frame-buffer value's renderer becomes renderer (empty: none).
  // Tests install renderers of their own through it.
  void setRenderer(Tessel::StrongPtr<VFrameBuffer::Renderer> renderer);

  // Leaves the scene, and frees its context's name when no other viewer
  // shares the context, so a new viewer of the same name gets the same
  // context name even while updates queued for the old context hold it.
  bool remove() override;

 protected:
  void published() override;

 private:
  Tessel::StrongPtr<VValueParameter<VFrameBuffer>> frameBuffer_;
  Tessel::StrongPtr<VValueParameter<VSceneObjects>> sceneObjects_;
  Tessel::StrongPtr<ValuePool> pool_;
};

}  // namespace Qorn
