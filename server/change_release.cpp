/*
 * Runs work with ChangeMutex released only while it is held and the scene is unchanged, then
 * retakes it, even when work throws.
 */
#include "server/change_release.h"

#include "server/scene_changes.h"

namespace tesk::server {

void ChangeRelease::run(const std::function<void()>& work) {
  if (!changing_.owns_lock() || CurrentSceneScript() != applied_.before) return work();
  changing_.unlock();
  try {
    work();
  } catch (...) {
    retake();
    throw;
  }
  retake();
}

void ChangeRelease::retake() {
  changing_.lock();
  applied_.before = CurrentSceneScript();
}

}  // namespace tesk::server
