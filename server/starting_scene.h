#pragma once

#include <string>

namespace tesk::server {

// Builds the scene the server starts with: the saved scene in scene_file
// when one is given, else the default scene (one viewer, "MonoViewer", with
// camera, background, mouse and keyboard and camera navigation). The
// built-in creators are registered either way. Lines of a saved scene that
// fail are logged and skipped, as the host's script runner does; only a file
// that cannot be read is an error (false, error set).
bool BuildStartingScene(const std::string& scene_file, std::string& error);

}  // namespace tesk::server
