#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "tesk/core/reference.h"

namespace Qorn {

class VObject;

// What a viewer draws: objects with the RenderCategory they are drawn in.
// Entries hold weak references, so an object that leaves the scene drops out
// of every viewer by itself.
class ObjectSelection {
 public:
  // Adds object under category; an object already present moves to category.
  void insert(int category, const Tessel::StrongPtr<VObject>& object);
  // Returns false when the object was not present.
  bool erase(const Tessel::StrongPtr<VObject>& object);
  // Calls function per entry in insertion order until it returns false. An
  // entry whose object has died is passed with an empty pointer.
  void iterate(const std::function<bool(int, const Tessel::StrongPtr<VObject>&)>& function) const;
  size_t size() const { return entries_.size(); }

  friend bool operator==(const ObjectSelection& a, const ObjectSelection& b);

 private:
  std::vector<std::pair<int, Tessel::WeakPtr<VObject>>> entries_;
};

// The value of a viewer's scene-objects input.
struct VSceneObjects {
  ObjectSelection selection;
  friend bool operator==(const VSceneObjects&, const VSceneObjects&) = default;
};

}  // namespace Qorn
