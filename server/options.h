#pragma once

#include <string>
#include <vector>

#include "server/log.h"

namespace tesk::server {

struct ServerOptions {
  bool show_help = false;
  bool show_version = false;
  // Streamable HTTP instead of stdio.
  bool http = false;
  std::string http_host = "127.0.0.1";
  int http_port = 0;
  // The watch page on a port of its own, beside stdio (with --http it is
  // served at / on the HTTP port).
  bool watch = false;
  std::string watch_host = "127.0.0.1";
  int watch_port = 0;
  // The value context messages act in; empty for the global one.
  std::string context_name;
  bool renderer = true;
  LogLevel log_level = LogLevel::Info;
  // Tool-provider plug-ins to load, in command-line order.
  std::vector<std::string> plugins;
  std::string token_file;
  // A saved scene to start from instead of the default one; empty for none.
  std::string scene_file;
  // The scene is journaled to state_dir (empty: the default one) under
  // scene_name, unless journal is off; resume restores it at start. Without
  // a scene_name the server picks a scene of the default family itself.
  bool journal = true;
  bool resume = false;
  std::string state_dir;
  std::string scene_name;
  // Print the scenes in the state directory and exit.
  bool list_scenes = false;
};

// Reads the arguments after the program name. Returns the empty string on
// success, otherwise a message for the user that names the faulty argument;
// options is then partly filled and must not be used.
std::string ParseOptions(const std::vector<std::string>& args, ServerOptions& options);

// Splits "[ADDR:]PORT" ("8080", "127.0.0.1:8080", "[::1]:8080"). Returns the
// empty string on success, else why the text is not an address. host is left
// as it was when the text has no address part.
std::string ParseHttpAddress(const std::string& text, std::string& host, int& port);

std::string UsageText();

}  // namespace tesk::server
