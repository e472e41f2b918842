#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace tesk::server {

// What each viewer shows now, as a small PNG, for the watch page. Pictures
// are rendered read-only (see VFrameBuffer::Renderer::renderReadOnly), so
// watching changes nothing an agent can observe: no value context gets a
// copy of its own, no camera moves, and no capture is recorded. A picture is
// rendered only when asked for (so only while a page is open), again only
// after the scene changed, and at most once per kMinInterval per viewer.
// Thread-safe.
class ViewerPictures {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  static constexpr std::chrono::milliseconds kMinInterval{250};

  // The PNG bytes of viewer (a handle) at scene_version; false with error
  // set when there is no such viewer or it cannot be rendered.
  bool Picture(const std::string& viewer, uint64_t scene_version, std::string& png, std::string& error);

 private:
  struct Rendered {
    uint64_t scene_version = 0;
    std::chrono::steady_clock::time_point at;
    std::string png;
  };

  std::mutex mutex_;  // one render at a time; renders share the viewers' renderers anyway
  std::map<std::string, Rendered> rendered_;
};

}  // namespace tesk::server
