#pragma once

#include <span>
#include <string_view>

namespace tesk::server {

// A file of the watch page, compiled into the executable at build time (see
// cmake/embed_files.cmake and server/CMakeLists.txt).
struct EmbeddedFile {
  std::string_view name;  // as the page asks for it, e.g. "watch.js"
  std::string_view bytes;
};

std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace tesk::server
