#pragma once

#include <string>

namespace tesk::server {

// Levels in increasing detail. A message is written when its level is at or
// below the level set; the default is Info.
enum class LogLevel { Error, Warning, Info, Debug };

// Parses "error", "warning", "info" or "debug"; false for anything else.
bool ParseLogLevel(const std::string& text, LogLevel& level);
void SetLogLevel(LogLevel level);

// Writes one line to stderr, never to stdout (stdout may carry the protocol).
// Lines from several threads never interleave. Callers must not pass secrets.
void Log(LogLevel level, const std::string& message);

}  // namespace tesk::server
