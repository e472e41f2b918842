#pragma once

// The value context a call acts in, Tessel::StrongPtr<Qorn::ValuePool> (empty
// for the global context). The library's public headers take it from here
// rather than from the host's object model, which they do not otherwise need.

#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"
