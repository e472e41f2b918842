/*
 * Keeps each thread's current runner in a thread-local slot. Scopes nest by restoring the runner
 * they replaced, and with no runner the work runs inline.
 */
#include "tesk/core/off_scene_work.h"

namespace Qorn {
namespace {

thread_local OffSceneRunner* tOffSceneRunner = nullptr;

}  // namespace

OffSceneScope::OffSceneScope(OffSceneRunner* runner) : previous_(tOffSceneRunner) { tOffSceneRunner = runner; }

OffSceneScope::~OffSceneScope() { tOffSceneRunner = previous_; }

void RunOffScene(const std::function<void()>& work) {
  if (tOffSceneRunner) tOffSceneRunner->run(work);
  else work();
}

}  // namespace Qorn
