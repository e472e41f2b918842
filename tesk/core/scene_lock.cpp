#include "tesk/core/scene_lock.h"

namespace Qorn {

// A function-local static, so it exists before any caller uses it.
std::recursive_mutex& SceneMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace Qorn
