#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/json/json_value.h"

namespace tesk::server {

// The last image the agent captured of each viewer, as its capture reply
// carried it, for the person watching to see what the agent saw. Thread-safe.
class AgentCaptures {
 public:
  struct Capture {
    std::string png_base64;
    int64_t at_ms = 0;  // since the epoch
    bool identical = false;
    int repeats = 0;  // identical captures in a row before this one
    int width = 0, height = 0;
    uint64_t serial = 0;  // grows with every capture, of any viewer
  };

  void Record(const std::string& viewer, Capture capture);
  // The last capture of viewer, if any.
  std::optional<Capture> Of(const std::string& viewer) const;
  // {"captures": [{"viewer", "at", "identical", "repeats", "width", "height", "serial"}...]}
  // in viewer order, without the images.
  Qorn::mcp::VMCPJsonValue Json() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Capture> captures_;
  uint64_t next_serial_ = 1;
};

}  // namespace tesk::server
