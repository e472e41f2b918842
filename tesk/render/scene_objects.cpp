/*
 * Stores a viewer's selection as category-tagged weak references in insertion order; lookups
 * compare raw addresses, so no entry is locked to find it.
 */
#include "tesk/render/scene_objects.h"

#include "tesk/objects/object.h"

namespace Qorn {

void ObjectSelection::insert(int category, const Tessel::StrongPtr<VObject>& object) {
  if (!object) return;
  for (auto& entry : entries_) {
    // A live match only changes category and keeps its place; an expired entry at a reused address
    // is not matched.
    if (entry.second.unsafeGet() == object.get() && !entry.second.expired()) {
      entry.first = category;
      return;
    }
  }
  entries_.emplace_back(category, Tessel::WeakPtr<VObject>(object));
}

bool ObjectSelection::erase(const Tessel::StrongPtr<VObject>& object) {
  // Removes every entry at that address, expired or not.
  return std::erase_if(entries_, [&](const auto& entry) {
           return entry.second.unsafeGet() == object.get();
         }) > 0;
}

void ObjectSelection::iterate(
    const std::function<bool(int, const Tessel::StrongPtr<VObject>&)>& function) const {
  for (const auto& [category, object] : entries_)
    if (!function(category, object.lock())) return;
}

bool operator==(const ObjectSelection& a, const ObjectSelection& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  // Equal means the same order, categories and addresses; liveness is not compared.
  for (size_t i = 0; i < a.entries_.size(); ++i)
    if (a.entries_[i].first != b.entries_[i].first ||
        a.entries_[i].second.unsafeGet() != b.entries_[i].second.unsafeGet())
      return false;
  return true;
}

}  // namespace Qorn
