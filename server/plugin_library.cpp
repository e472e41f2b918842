/*
 * Wraps a dlopen handle to a plug-in. Load opens the library, runs tesk_plugin_load and keeps the
 * handle only on success. The destructor runs the optional unload entry before closing, because
 * that function lives inside the library.
 */
#include "server/plugin_library.h"

#include <dlfcn.h>

#include <utility>

namespace tesk::server {

PluginLibrary::~PluginLibrary() {
  if (!handle_) return;
  if (unload_) unload_();
  ::dlclose(handle_);
}

// Nulling the source's handle makes its destructor return at once, so the library is unloaded and
// closed exactly once.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      unload_(std::exchange(other.unload_, nullptr)) {}

bool PluginLibrary::Load(const std::string& path, std::string& error) {
  // RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "cannot load plug-in '" + path + "': " + ::dlerror();
    return false;
  }
  auto load = reinterpret_cast<int (*)()>(::dlsym(handle, "tesk_plugin_load"));
  if (!load) {
    error = "'" + path + "' is not a tool-provider plug-in: it has no tesk_plugin_load entry point";
    ::dlclose(handle);
    return false;
  }
  if (const int status = load(); status != 0) {
    error = "plug-in '" + path + "' failed to load (tesk_plugin_load returned " +
            std::to_string(status) + ")";
    ::dlclose(handle);
    return false;
  }
  handle_ = handle;
  // dlsym yields null when the plug-in has no unload entry, and the destructor then skips the
  // call.
  unload_ = reinterpret_cast<void (*)()>(::dlsym(handle, "tesk_plugin_unload"));
  return true;
}

}  // namespace tesk::server
