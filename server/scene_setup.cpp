#include "server/scene_setup.h"

#include "server/log.h"
#include "server/starting_scene.h"
#include "tesk/render/rendering_switch.h"

namespace tesk::server {

SceneSetup::~SceneSetup() {
  context_.reset();
  while (!plugins_.empty()) plugins_.pop_back();
}

bool SceneSetup::SetUp(const ServerOptions& options, std::string& error, JournalSession* journal) {
  // Plug-ins first: a saved scene may use what they add.
  for (const std::string& path : options.plugins) {
    PluginLibrary plugin;
    if (!plugin.Load(path, error)) return false;
    plugins_.push_back(std::move(plugin));
    Log(LogLevel::Info, "loaded plug-in '" + path + "'");
  }

  // Before any viewer exists: viewers take the renderer when they are made.
  Qorn::SetRenderingAvailable(options.renderer);
  if (!options.renderer) Log(LogLevel::Info, "started without a renderer: no screenshots");
  const bool resumed = journal && options.resume && journal->Resume();
  if (!resumed && !BuildStartingScene(options.scene_file, error)) return false;

  // The context is looked up after the scene exists: its viewers own the pools.
  if (!options.context_name.empty()) {
    context_ = Qorn::ValuePool::findValuePool(options.context_name).lock();
    if (!context_) {
      error = "--context: no value context named '" + options.context_name +
              "' exists in the scene (a viewer's context is named after the viewer)";
      return false;
    }
    Log(LogLevel::Info, "messages act in the value context '" + options.context_name + "'");
  }
  return true;
}

}  // namespace tesk::server
