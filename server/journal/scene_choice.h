#pragma once

#include <string>

#include "server/journal/scene_lock.h"

namespace tesk::server {

// How a server started without --scene picks its scene from the default
// family, so that it never has to refuse to start because of another server.

// The first family scene that no server holds and no journal fills, locked.
// False, with error set, only when no folder can be locked at all.
bool TakeFreshFamilyScene(const std::string& state_dir, SceneLock& lock, std::string& name, std::string& error);

// The family's journaled scenes that no server holds, most recently changed
// first: the first whose lock can be taken, locked. False when none can
// (every one held, or none journaled).
bool TakeResumableFamilyScene(const std::string& state_dir, SceneLock& lock, std::string& name);

}  // namespace tesk::server
