/*
 * Visits every managed object with an iterator that keeps the live ones that are registered
 * viewers, then hands the gathered strong pointers to the caller in one move.
 */
#include "mcp/host/host.h"
#include "mcp/viewers/internal/viewer_collector.h"

#include <climits>
#include <string>

namespace Qorn::mcp::internal {
namespace {

class ViewerCollector : public Qorn::VManagedObjectIterator {
 public:
  bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& object, const std::string&) override {
    // Returning true keeps the traversal going, so a dead object is skipped without ending the
    // walk.
    if (!object.isLive()) return true;
    if (auto viewer = Tessel::DynamicCast<Qorn::Viewer>(object); viewer && viewer->isRegistered()) {
      viewers_.push_back(std::move(viewer));
    }
    return true;
  }

  // Moves the list out; the collector is left empty afterwards.
  std::vector<Tessel::StrongPtr<Qorn::Viewer>> take() { return std::move(viewers_); }

 private:
  std::vector<Tessel::StrongPtr<Qorn::Viewer>> viewers_;
};

}  // namespace

std::vector<Tessel::StrongPtr<Qorn::Viewer>> CollectViewers() {
  ViewerCollector collector;
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collector, INT_MIN, INT_MAX);
  return collector.take();
}

}  // namespace Qorn::mcp::internal
