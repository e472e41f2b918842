#pragma once

#include <string>

namespace tesk::server {

// Who listens on the local TCP port, as far as this user may see: "tesk-mcp
// (pid 1234)", "another user's process" when the socket's owner cannot be
// read, or "" when nothing listens there.
std::string ListenerOnPort(int port);

}  // namespace tesk::server
