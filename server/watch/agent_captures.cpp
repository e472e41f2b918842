/*
 * Keeps the latest capture per viewer in a map under one mutex. Record replaces a viewer's entry
 * and stamps it with a serial from a counter shared by all viewers. Of returns a copy, and Json
 * lists the entries in key order without their images.
 */
#include "server/watch/agent_captures.h"

namespace tesk::server {

using Qorn::mcp::VMCPJsonValue;

void AgentCaptures::Record(const std::string& viewer, Capture capture) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The serial is taken under the lock, so two concurrent Records never share one.
  capture.serial = next_serial_++;
  captures_[viewer] = std::move(capture);
}

std::optional<AgentCaptures::Capture> AgentCaptures::Of(const std::string& viewer) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = captures_.find(viewer);
  if (found == captures_.end()) return std::nullopt;
  return found->second;
}

VMCPJsonValue AgentCaptures::Json() const {
  VMCPJsonValue list = VMCPJsonValue::MakeArray();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [viewer, capture] : captures_) {
    VMCPJsonValue entry = VMCPJsonValue::MakeObject();
    entry["viewer"] = viewer;
    // JSON numbers here are doubles, which hold millisecond times and serials exactly below 2^53.
    entry["at"] = static_cast<double>(capture.at_ms);
    entry["identical"] = capture.identical;
    entry["repeats"] = capture.repeats;
    entry["width"] = capture.width;
    entry["height"] = capture.height;
    entry["serial"] = static_cast<double>(capture.serial);
    list.push_back(std::move(entry));
  }
  VMCPJsonValue reply = VMCPJsonValue::MakeObject();
  reply["captures"] = std::move(list);
  return reply;
}

}  // namespace tesk::server
