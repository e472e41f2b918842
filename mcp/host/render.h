#pragma once

// The host's render and interaction facilities the viewer tools reach:
// viewers, the frame buffer with its renderer, the selection of scene objects
// and interaction events. Library code includes this header rather than the
// host's own, so that what the library needs of the host shows in one place.

#include "mcp/host/host.h"
#include "tesk/render/frame_buffer.h"
#include "tesk/render/interaction_event.h"
#include "tesk/render/scene_objects.h"
#include "tesk/render/viewer.h"
