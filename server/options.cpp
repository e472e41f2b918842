/*
 * Turns the command line into ServerOptions. ParseOptions walks the arguments once, sending each
 * flag or valued option to its field and each bare argument to the scene file, and it calls
 * ParseHttpAddress for the --http and --watch addresses. Errors come back as a user-facing string,
 * with the empty string meaning success, and the first fault stops parsing. Combinations of
 * options are checked only after every argument has been read, so their order on the command line
 * does not matter. UsageText holds the help text.
 */
#include "server/options.h"

#include <cstddef>

namespace tesk::server {
namespace {

// Empty text is rejected so that the later std::stoi always has a digit to read and cannot throw.
bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads the value of an option given as "--name VALUE" or "--name=VALUE".
// Returns false, with error set, when the value is missing.
bool TakeValue(const std::vector<std::string>& args, size_t& index, const std::string& inline_value,
               bool has_inline_value, std::string& value, std::string& error) {
  // An inline value wins even when it is empty, so '--state=' gives the caller an empty value to
  // reject, while '--state' as the last argument is an error here.
  if (has_inline_value) {
    value = inline_value;
    return true;
  }
  if (index + 1 >= args.size()) {
    error = "option '" + args[index] + "' needs a value";
    return false;
  }
  // index moves past the consumed value so the caller's loop skips it. The next argument is taken
  // as it is, so '--context --http' sets the context to '--http'.
  value = args[++index];
  return true;
}

}  // namespace

std::string ParseHttpAddress(const std::string& text, std::string& host, int& port) {
  std::string port_text = text;
  // A bracketed IPv6 address must be followed directly by ':PORT', so '[::1]8080' has no ']:' and
  // is refused.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) return "'" + text + "' is not [ADDRESS]:PORT";
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  // ':8080' and '[]:8080' both reach this test with an empty host and are refused.
  if (host.empty()) return "'" + text + "' has an empty address";
  // The digit and length tests run first so std::stoi never throws or overflows. '99999' passes
  // both and is then refused for being above 65535.
  if (!IsAllDigits(port_text) || port_text.size() > 5 || std::stoi(port_text) > 65535) {
    return "'" + port_text + "' is not a port number (0 to 65535)";
  }
  port = std::stoi(port_text);
  return "";
}

std::string ParseOptions(const std::vector<std::string>& args, ServerOptions& options) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After '--', and for an empty argument, one not starting with '-', or '-' alone, the argument
    // is the scene file. A second such argument is an error rather than a replacement for the
    // first.
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!options.scene_file.empty()) {
        return "only one scene file can be given ('" + options.scene_file + "' and '" + arg + "')";
      }
      options.scene_file = arg;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool has_inline_value = equals != std::string::npos;
    const std::string inline_value = has_inline_value ? arg.substr(equals + 1) : "";
    std::string value;
    std::string error;
    auto take_value = [&] {
      return TakeValue(args, i, inline_value, has_inline_value, value, error);
    };

    // Flags refuse an inline value, so '--help=yes' fails these tests and ends as an unknown
    // option.
    if ((name == "--help" || name == "-h") && !has_inline_value) {
      options.show_help = true;
    } else if (name == "--version" && !has_inline_value) {
      options.show_version = true;
    } else if (name == "--no-renderer" && !has_inline_value) {
      options.renderer = false;
    } else if (name == "--resume" && !has_inline_value) {
      options.resume = true;
    } else if (name == "--no-journal" && !has_inline_value) {
      options.journal = false;
    } else if (name == "--state") {
      if (!take_value()) return error;
      if (value.empty()) return "--state needs a directory";
      options.state_dir = value;
    } else if (name == "--scene") {
      if (!take_value()) return error;
      if (value.empty()) return "--scene needs a scene name";
      options.scene_name = value;
    } else if (name == "--list-scenes" && !has_inline_value) {
      options.list_scenes = true;
    } else if (name == "--http") {
      if (!take_value()) return error;
      options.http = true;
      if (std::string message = ParseHttpAddress(value, options.http_host, options.http_port);
          !message.empty()) {
        return "--http: " + message;
      }
    } else if (name == "--watch") {
      if (!take_value()) return error;
      options.watch = true;
      if (std::string message = ParseHttpAddress(value, options.watch_host, options.watch_port);
          !message.empty()) {
        return "--watch: " + message;
      }
    } else if (name == "--context") {
      // --context alone accepts an empty value, which ServerOptions reads as the global context.
      if (!take_value()) return error;
      options.context_name = value;
    } else if (name == "--log-level") {
      if (!take_value()) return error;
      if (!ParseLogLevel(value, options.log_level)) {
        return "--log-level: '" + value + "' is not one of error, warning, info, debug";
      }
    } else if (name == "--plugin") {
      // Each --plugin appends, so repeats keep command-line order. The other valued options
      // overwrite an earlier occurrence.
      if (!take_value()) return error;
      if (value.empty()) return "--plugin needs a file path";
      options.plugins.push_back(value);
    } else if (name == "--token-file") {
      if (!take_value()) return error;
      if (value.empty()) return "--token-file needs a file path";
      options.token_file = value;
    } else {
      return "unknown option '" + arg + "' (see --help)";
    }
  }
  // These tests see the final values, so '--http 80 --watch 81' and the reverse order fail alike.
  if (options.watch && options.http) {
    return "--watch is for stdio; with --http the watch page is served at / on the HTTP port";
  }
  if (options.resume && !options.journal) return "--resume needs the journal; it cannot be combined with --no-journal";
  return "";
}

std::string UsageText() {
  return "Usage: tesk-mcp [OPTIONS] [SCENE.tsk]\n"
         "\n"
         "An MCP server for a live Tesk scene. Without --http it speaks MCP over stdio:\n"
         "one JSON-RPC message per line on stdin, one reply per line on stdout, logs on stderr.\n"
         "SCENE.tsk, when given, is loaded at start instead of the default scene.\n"
         "Every change to the scene is journaled before it is acknowledged; --resume brings\n"
         "the journaled scene back after a restart or a crash.\n"
         "\n"
         "Options:\n"
         "  --http [ADDR:]PORT   serve Streamable HTTP on http://ADDR:PORT/mcp\n"
         "                       (ADDR defaults to 127.0.0.1; PORT 0 picks a free port)\n"
         "  --watch [ADDR:]PORT  beside stdio, serve the live watch page on http://ADDR:PORT/\n"
         "                       (on a free port when PORT is taken; with --http it is at /\n"
         "                       on the HTTP port)\n"
         "  --token-file PATH    require 'Authorization: Bearer <token>' over HTTP, with the\n"
         "                       token read from PATH (default: the TESK_MCP_TOKEN variable)\n"
         "  --context NAME       the value context messages act in (default: global)\n"
         "  --no-renderer        start without a renderer (no screenshots)\n"
         "  --plugin PATH        load a tool-provider plug-in (repeatable)\n"
         "  --resume             restore a journaled scene at start: the named one, or without\n"
         "                       --scene the most recently changed one no other server holds\n"
         "  --scene NAME         the journaled scene; one server per scene (default: a scene of\n"
         "                       its own, 'default' or 'default-N', that no other server holds)\n"
         "  --list-scenes        print the scenes in the state directory and exit\n"
         "  --state DIR          where journals are kept\n"
         "                       (default: $XDG_STATE_HOME/tesk-mcp or ~/.local/state/tesk-mcp)\n"
         "  --no-journal         keep the scene in memory only\n"
         "  --log-level LEVEL    error, warning, info (default) or debug\n"
         "  --version            print the version and exit\n"
         "  --help               print this help and exit\n";
}

}  // namespace tesk::server
