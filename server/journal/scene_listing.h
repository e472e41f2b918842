#pragma once

#include <string>

namespace tesk::server {

// What `tesk-mcp --list-scenes` prints: the scenes in state_dir, most
// recently changed first, each with when it last changed, how many objects
// its journal holds and which live server, if any, holds it. Takes no
// scene's lock.
std::string SceneListText(const std::string& state_dir);

}  // namespace tesk::server
