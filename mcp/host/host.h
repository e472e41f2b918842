#pragma once

// The host's object model as the library reaches it: the managed-object
// registry, scene objects, parameters, creators, value contexts, loaders,
// savers and the script parser (the render side is mcp/host/render.h).
// Only this folder includes the host's own headers (the include-layering test
// holds every other folder to that), so what the library needs of the host
// shows in one place.

#include "tesk/core/managed_object.h"
#include "tesk/core/reference.h"
#include "tesk/core/typename.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/loader.h"
#include "tesk/io/script_parser.h"
#include "tesk/objects/accept_list.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/objects/saveable.h"
#include "tesk/objects/scheduler.h"
#include "tesk/values/parameter.h"
#include "tesk/values/value_pool.h"
