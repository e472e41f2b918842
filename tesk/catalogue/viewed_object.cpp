/*
 * Keeps viewers in step with a scene object's life: publishing shows it in every viewer of its
 * render category, and removal hides it from every viewer registered as a scene object before the
 * base removal runs.
 */
#include "tesk/catalogue/viewed_object.h"

#include <limits>
#include <vector>

#include "tesk/render/viewer.h"

namespace Qorn {

namespace {

std::vector<Tessel::StrongPtr<Viewer>> AllViewers() {
  struct Collector : VManagedObjectIterator {
    std::vector<Tessel::StrongPtr<Viewer>> viewers;
    bool apply(int, const Tessel::StrongPtr<VManagedObject>& object, const std::string&) override {
      if (auto viewer = Tessel::DynamicCast<Viewer>(object)) viewers.push_back(viewer);
      return true;
    }
  } collector;
  // The full int range admits every quality, so no registered viewer is skipped.
  VManagedObject::traverse(typeid(VObject), collector, std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max());
  return std::move(collector.viewers);
}

}  // namespace

void ViewedObject::published() {
  Viewer::ShowInAllViewers(RenderCategory(), Tessel::StrongPtr<VObject>(this));
}

bool ViewedObject::remove() {
  const Tessel::StrongPtr<VObject> self(this);
  for (const auto& viewer : AllViewers()) viewer->hide(self);
  return VObject::remove();
}

}  // namespace Qorn
