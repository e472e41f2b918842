#pragma once

#include <string>

namespace tesk::server {

// A tool-provider plug-in loaded into the process: a shared library with the
// C entry points `int tesk_plugin_load()` (0 on success; registers its
// providers) and, optionally, `void tesk_plugin_unload()` (unregisters them).
// The plug-in is trusted code chosen by whoever starts the server.
class PluginLibrary {
 public:
  PluginLibrary() = default;
  // Calls the unload entry point, then closes the library.
  ~PluginLibrary();
  PluginLibrary(PluginLibrary&& other) noexcept;
  PluginLibrary& operator=(PluginLibrary&&) = delete;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Opens path and calls its load entry point. Returns false with error set
  // (naming the file and the reason) when the library cannot be opened, has
  // no load entry point, or its load reports failure; nothing stays loaded.
  bool Load(const std::string& path, std::string& error);

 private:
  void* handle_ = nullptr;
  void (*unload_)() = nullptr;
};

}  // namespace tesk::server
