#pragma once

#include <string>

namespace tesk::server {

// True when origin is a page served from this machine: http or https with
// host localhost, 127.0.0.1 or [::1], an optional port and nothing else.
// Scheme and host compare without regard to ASCII case. Anything else,
// including "null" and look-alikes such as localhost.example.com, is foreign.
bool IsLocalOrigin(const std::string& origin);

}  // namespace tesk::server
