/*
 * Keeps one process-wide switch, on from the start and read or written atomically, so any thread
 * may flip it.
 */
#include "tesk/render/rendering_switch.h"

#include <atomic>

namespace Qorn {

namespace {
std::atomic<bool> renderingAvailable{true};
}  // namespace

void SetRenderingAvailable(bool available) { renderingAvailable.store(available); }
bool RenderingAvailable() { return renderingAvailable.load(); }

}  // namespace Qorn
