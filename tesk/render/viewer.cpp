#include "tesk/render/viewer.h"

#include <limits>

#include "tesk/core/scene_lock.h"

namespace Qorn {

Viewer::Viewer() {
  frameBuffer_ = addInput<VFrameBuffer>(kFrameBufferInput, VFrameBuffer(),
                                        {.help = "The renderer that draws this viewer's frames"});
  sceneObjects_ = addInput<VSceneObjects>(kSceneObjectsInput, VSceneObjects(),
                                          {.help = "The objects this viewer draws"});
}

void Viewer::published() { setValuePool(ValuePool::create(name())); }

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
  VSceneObjects objects = sceneObjects_->getTypedValue({});
  objects.selection.insert(category, object);
  sceneObjects_->setValue(std::move(objects), {});
}

void Viewer::hide(const Tessel::StrongPtr<VObject>& object) {
  SceneLock lock(SceneMutex());
  VSceneObjects objects = sceneObjects_->getTypedValue({});
  if (objects.selection.erase(object)) sceneObjects_->setValue(std::move(objects), {});
}

void Viewer::ShowInAllViewers(int category, const Tessel::StrongPtr<VObject>& object) {
  struct Collector : VManagedObjectIterator {
    std::vector<Tessel::StrongPtr<Viewer>> viewers;
    bool apply(int, const Tessel::StrongPtr<VManagedObject>& object, const std::string&) override {
      if (auto viewer = Tessel::DynamicCast<Viewer>(object)) viewers.push_back(viewer);
      return true;
    }
  } collector;
  VManagedObject::traverse(typeid(VObject), collector, std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
  for (const auto& viewer : collector.viewers) viewer->show(category, object);
}

void Viewer::setRenderer(Tessel::StrongPtr<VFrameBuffer::Renderer> renderer) {
  frameBuffer_->setValue(VFrameBuffer{std::move(renderer)}, {});
}

}  // namespace Qorn
