/*
 * Manages viewers, each holding a frame-buffer input for its renderer and a scene-objects input
 * for what it draws. Both inputs are changed through their global values. AllViewers walks the
 * managed objects and keeps the registered viewers. published gives a new viewer its own
 * ValuePool, copies what the first other viewer shows, and installs a software renderer when
 * rendering is available. remove withdraws the pool's name only when no listed viewer still holds
 * that pool. Pool access, show and hide run under the scene lock.
 */
#include "tesk/render/viewer.h"

#include <limits>

#include "tesk/core/scene_lock.h"
#include "tesk/render/rendering_switch.h"
#include "tesk/render/software_renderer.h"

namespace Qorn {

std::vector<Tessel::StrongPtr<Viewer>> Viewer::AllViewers() {
  struct Collector : VManagedObjectIterator {
    std::vector<Tessel::StrongPtr<Viewer>> viewers;
    bool apply(int, const Tessel::StrongPtr<VManagedObject>& object, const std::string&) override {
      auto viewer = Tessel::DynamicCast<Viewer>(object);
      // Unregistered viewers are left out; returning true keeps the traversal going.
      if (viewer && viewer->isRegistered()) viewers.push_back(viewer);
      return true;
    }
  } collector;
  VManagedObject::traverse(typeid(VObject), collector, std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
  return std::move(collector.viewers);
}

Viewer::Viewer() {
  frameBuffer_ = addInput<VFrameBuffer>(kFrameBufferInput, VFrameBuffer(),
                                        {.help = "The renderer that draws this viewer's frames"});
  sceneObjects_ = addInput<VSceneObjects>(kSceneObjectsInput, VSceneObjects(),
                                          {.help = "The objects this viewer draws"});
}

void Viewer::published() {
  setValuePool(ValuePool::create(name()));
  // A further viewer is another view of the same scene: it starts out
  // showing what the first viewer shows.
  for (const auto& other : AllViewers()) {
    // The new viewer may already be listed, so it skips itself and copies only from the first
    // other viewer.
    if (other.get() == this) continue;
    sceneObjects_->setValue(other->sceneObjects_->getTypedValue({}), {});
    break;
  }
  if (RenderingAvailable()) setRenderer(Tessel::MakeStrong<SoftwareRenderer>(Tessel::StrongPtr<Viewer>(this)));
}

Tessel::StrongPtr<ValuePool> Viewer::valuePool() const {
  SceneLock lock(SceneMutex());
  return pool_;
}

void Viewer::setValuePool(Tessel::StrongPtr<ValuePool> pool) {
  SceneLock lock(SceneMutex());
  pool_ = std::move(pool);
}

void Viewer::show(int category, const Tessel::StrongPtr<VObject>& object) {
  SceneLock lock(SceneMutex());
  // The read, change and write-back all happen under one lock, so two edits cannot overwrite each
  // other's selection.
  VSceneObjects objects = sceneObjects_->getTypedValue({});
  objects.selection.insert(category, object);
  sceneObjects_->setValue(std::move(objects), {});
}

void Viewer::hide(const Tessel::StrongPtr<VObject>& object) {
  SceneLock lock(SceneMutex());
  VSceneObjects objects = sceneObjects_->getTypedValue({});
  // The value is written back only when the object was present, so hiding an absent object changes
  // nothing.
  if (objects.selection.erase(object)) sceneObjects_->setValue(std::move(objects), {});
}

void Viewer::ShowInAllViewers(int category, const Tessel::StrongPtr<VObject>& object) {
  for (const auto& viewer : AllViewers()) viewer->show(category, object);
}

bool Viewer::remove() {
  if (!VObject::remove()) return false;
  const Tessel::StrongPtr<ValuePool> pool = valuePool();
  if (!pool) return true;
  // Any listed viewer still sharing the pool keeps its name reserved.
  for (const auto& other : AllViewers())
    if (other->valuePool() == pool) return true;
  pool->withdrawName();
  return true;
}

void Viewer::setRenderer(Tessel::StrongPtr<VFrameBuffer::Renderer> renderer) {
  frameBuffer_->setValue(VFrameBuffer{std::move(renderer)}, {});
}

}  // namespace Qorn
