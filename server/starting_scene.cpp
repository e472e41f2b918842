#include "server/starting_scene.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "server/log.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tesk/catalogue/default_scene.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/run_script.h"

namespace tesk::server {

bool BuildStartingScene(const std::string& scene_file, std::string& error) {
  // File objects are creators too: list_creators should show them, and a saved scene that
  // loaded files must find them, before anything has been loaded in this process.
  Qorn::RegisterFileCreators();
  if (scene_file.empty()) {
    Qorn::BuildDefaultScene();
    Log(LogLevel::Info, "started with the default scene (viewer 'MonoViewer')");
    return true;
  }
  if (!std::ifstream(scene_file)) {
    error = "cannot read scene file '" + scene_file + "': " + std::strerror(errno);
    return false;
  }
  Qorn::RegisterBuiltinCreators();
  std::vector<std::string> line_errors;
  Qorn::RunScriptFile(scene_file, line_errors);
  for (const std::string& line_error : line_errors) Log(LogLevel::Warning, line_error);
  Log(LogLevel::Info, "started from scene file '" + scene_file + "'" +
                          (line_errors.empty() ? ""
                                               : " (" + std::to_string(line_errors.size()) +
                                                     " lines failed and were skipped)"));
  return true;
}

}  // namespace tesk::server
