#pragma once

#include <vector>

#include "mcp/host/render.h"

namespace Qorn::mcp::internal {

// Every live viewer of the scene, in traversal (creation) order, held
// strongly so that a viewer removed meanwhile stays valid while the caller
// works with it. Safe from any thread.
std::vector<Tessel::StrongPtr<Qorn::Viewer>> CollectViewers();

}  // namespace Qorn::mcp::internal
