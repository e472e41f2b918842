#pragma once

#include <mutex>

namespace Qorn {

// The one process-wide lock of the scene's object model: wiring, parameter
// values, slot lists and the update step all change under it. It is recursive,
// so a host operation may call another while holding it. Iteration callbacks
// (traverse, iterate_inputs, iterate_outputs) run on snapshots with the lock
// released, so they may call back into the host or block freely.
std::recursive_mutex& SceneMutex();

using SceneLock = std::lock_guard<std::recursive_mutex>;

}  // namespace Qorn
