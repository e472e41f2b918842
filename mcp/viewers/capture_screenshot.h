#pragma once

#include <functional>

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// The capture_screenshot tool: renders one frame of a viewer off-screen at
// 'width' x 'height' (default 800 x 600) through the viewer's active
// renderer and returns it as a PNG image object, optionally RGBA ('alpha')
// and with a depth image of the same frame ('depth', 'depth_format' "png8"
// or "png16"), plus the camera of the frame. 'viewer' names the viewer;
// without it the scene must hold exactly one. 'include' or 'exclude' (at
// most one of them) narrows what is drawn; objects of the camera band
// (RenderCategory -300000 .. -100001) are always drawn and cannot be
// excluded. A repeat of a byte-identical image for the same viewer and
// arguments is reported as such.
//
// context is the caller's value context, through which the viewer's inputs
// are read. Failures are {"error": text, "success": false}, some with further
// members ("viewers", or "render_category" and "preserved_range").
//
// Renders one at a time process-wide: a capture on another thread waits for
// the running one; a capture asked for on the thread that is already
// rendering (from inside the render) fails at once instead of deadlocking.
extern const BuiltinTool kCaptureScreenshotTool;

// For tests, which otherwise cannot tell a capture that waits for the
// running one from one that has not got that far: called on the waiting
// capture's thread just before it waits. Set it while no capture is in
// progress; an empty function removes it.
void SetCaptureWaitHookForTesting(std::function<void()> hook);

}  // namespace Qorn::mcp
