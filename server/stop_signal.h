#pragma once

namespace tesk::server {

// Turns SIGTERM and SIGINT into a readable file descriptor (a self-pipe), so
// a transport can finish the message in hand and stop cleanly. Returns the
// read end, or -1 when the pipe cannot be made. Call once, before any thread
// starts. Also makes writes to a closed pipe fail with EPIPE instead of
// killing the process.
int InstallStopSignals();

}  // namespace tesk::server
