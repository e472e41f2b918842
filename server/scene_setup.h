#pragma once

#include <string>
#include <vector>

#include "server/journal/journal_session.h"
#include "server/options.h"
#include "server/plugin_library.h"
#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace tesk::server {

// What the server sets up before it serves, kept until it stops: the loaded
// plug-ins and the value context messages act in (empty for the global one).
class SceneSetup {
 public:
  SceneSetup() = default;
  // Releases the context, then unloads the plug-ins, last loaded first.
  ~SceneSetup();
  SceneSetup(const SceneSetup&) = delete;
  SceneSetup& operator=(const SceneSetup&) = delete;

  // Switches rendering on or off, loads the plug-ins, builds the starting
  // scene (or, with --resume, restores the one journal holds) and resolves the context named by the
  // options. Returns false with error set on the first failure.
  bool SetUp(const ServerOptions& options, std::string& error, JournalSession* journal = nullptr);

  const Tessel::StrongPtr<Qorn::ValuePool>& context() const { return context_; }

 private:
  std::vector<PluginLibrary> plugins_;
  Tessel::StrongPtr<Qorn::ValuePool> context_;
};

}  // namespace tesk::server
