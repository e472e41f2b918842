// tesk-mcp: the host with its built-in scene, the mcp library, and the stdio
// or Streamable HTTP transport around it.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "server/bearer_token.h"
#include "server/client_config.h"
#include "server/http_transport.h"
#include "server/journal/journal_session.h"
#include "server/journal/scene_journal.h"
#include "server/journal/scene_listing.h"
#include "server/log.h"
#include "server/message_handler.h"
#include "server/options.h"
#include "server/port_listener.h"
#include "server/scene_changes.h"
#include "server/scene_setup.h"
#include "server/stdio_transport.h"
#include "server/stop_signal.h"
#include "server/watch/watch_hub.h"
#include "server/watch/watch_page.h"
#include "server/watch/watch_server.h"
#include "server/watch/watched_messages.h"
#include "tesk/io/scene_script.h"

using namespace tesk::server;

namespace {

constexpr int kUsageError = 2;

std::string ExecutablePath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "tesk-mcp";
}

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// A client starts its own server from another directory, so paths are made
// absolute.
std::string AbsolutePath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string absolute = resolved;
  std::free(resolved);
  return absolute;
}

std::vector<std::string> StdioArgumentsFor(const ServerOptions& options) {
  std::vector<std::string> args;
  // A client restarts its server at will; the scene should survive that.
  if (options.journal) {
    args.push_back("--resume");
    // Never this server's own scene: a client's server takes the most recent
    // scene that no server holds, and one held here would turn it away.
    if (!options.state_dir.empty()) args.insert(args.end(), {"--state", AbsolutePath(options.state_dir)});
  } else {
    args.push_back("--no-journal");
  }
  if (!options.context_name.empty()) args.insert(args.end(), {"--context", options.context_name});
  if (!options.renderer) args.push_back("--no-renderer");
  for (const std::string& plugin : options.plugins) {
    args.insert(args.end(), {"--plugin", AbsolutePath(plugin)});
  }
  if (!options.scene_file.empty()) {
    args.insert(args.end(), {"--", AbsolutePath(options.scene_file)});
  }
  return args;
}

std::string BaseUrlOf(const std::string& host, int port) {
  const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "http://" + shown_host + ":" + std::to_string(port);
}

// Which scene the log's start line names.
std::string SceneShown(const JournalSession& journal) {
  return journal.scene_name().empty() ? "a scene kept in memory only" : "the scene '" + journal.scene_name() + "'";
}

int ServeStdioMessages(int protocol_fd, int stop_fd, const MessageHandler& handle, const std::string& scene) {
  Log(LogLevel::Info, "serving MCP on stdio, " + scene);
  switch (ServeStdio(STDIN_FILENO, protocol_fd, stop_fd, handle)) {
    case StdioEnd::EndOfInput: Log(LogLevel::Info, "end of input; stopping"); return 0;
    case StdioEnd::Stopped: Log(LogLevel::Info, "stop signal; stopping"); return 0;
    case StdioEnd::OutputClosed: Log(LogLevel::Info, "client closed stdout; stopping"); return 0;
    case StdioEnd::InputError: Log(LogLevel::Error, "reading stdin failed"); return 1;
  }
  return 1;
}

// A client that starts its server with a fixed --watch port may start two;
// the second serves its page on a free port rather than not at all.
bool StartWatchServer(WatchServer& watch_server, const ServerOptions& options) {
  std::string error;
  if (watch_server.Start(options.watch_host, options.watch_port, error)) return true;
  const std::string listener = options.watch_port != 0 ? ListenerOnPort(options.watch_port) : "";
  if (listener.empty()) {
    Log(LogLevel::Error, error);
    return false;
  }
  Log(LogLevel::Warning, "port " + std::to_string(options.watch_port) + " is taken by " + listener +
                             "; serving the watch page on a free port instead");
  if (watch_server.Start(options.watch_host, 0, error)) return true;
  Log(LogLevel::Error, error);
  return false;
}

int ServeStdioProtocol(const ServerOptions& options, const std::string& token, int protocol_fd, int stop_fd,
                       const MessageHandler& handle, WatchHub& hub, WatchPage& page, const std::string& scene) {
  WatchServer watch_server(page);
  if (options.watch) {
    if (!StartWatchServer(watch_server, options)) return 1;
    if (!IsLoopback(options.watch_host) && token.empty()) {
      Log(LogLevel::Warning, "serving the watch page on " + options.watch_host +
                                 " without a bearer token: anyone who can reach this address sees the scene "
                                 "and the agent's calls; set TESK_MCP_TOKEN or --token-file");
    }
    Log(LogLevel::Info, "watch page: " + page.Url(BaseUrlOf(options.watch_host, watch_server.port())));
  }
  const int code = ServeStdioMessages(protocol_fd, stop_fd, handle, scene);
  hub.Stop();
  watch_server.Stop();
  return code;
}

int ServeHttpProtocol(const ServerOptions& options, const std::string& token, int stop_fd,
                      const MessageHandler& handle, WatchHub& hub, WatchPage& page, const std::string& scene) {
  HttpSettings settings;
  settings.host = options.http_host;
  settings.port = options.http_port;
  settings.bearer_token = token;
  settings.other_paths = [&page](const httplib::Request& request, httplib::Response& response) {
    return page.Serve(request, response);
  };
  HttpTransport transport(settings, handle);
  std::string error;
  if (!transport.Bind(error)) {
    // HTTP clients are configured with this address, so the server never moves to another port.
    const std::string listener = options.http_port != 0 ? ListenerOnPort(options.http_port) : "";
    if (!listener.empty()) {
      error = "cannot listen on " + options.http_host + ":" + std::to_string(options.http_port) + ": the port is taken by " +
              listener + "; stop it, or pick another port with --http (and give clients that URL)";
    }
    Log(LogLevel::Error, error);
    return 1;
  }
  if (!IsLoopback(options.http_host) && token.empty()) {
    Log(LogLevel::Warning, "listening on " + options.http_host +
                               " without a bearer token: anyone who can reach this address "
                               "can drive the scene; set TESK_MCP_TOKEN or --token-file");
  }
  const std::string base_url = BaseUrlOf(options.http_host, transport.port());
  const std::string url = base_url + "/mcp";
  Log(LogLevel::Info, "serving MCP over HTTP at " + url + ", " + scene);
  const std::string config =
      ClientConfigText(ExecutablePath(), StdioArgumentsFor(options), url, !token.empty()) +
      "Watch page, live (open it in a browser): " + page.Url(base_url) + "\n" +
      "A client-started server shows one too with \"--watch\", \"8766\" added to its args.\n";
  std::fputs(config.c_str(), stderr);
  std::fflush(stderr);

  // The stopper waits for a stop signal, or for Serve to end on its own.
  int serve_ended[2];
  if (::pipe2(serve_ended, O_CLOEXEC) != 0) {
    Log(LogLevel::Error, "cannot set up signal handling");
    return 1;
  }
  std::thread stopper([&transport, &hub, stop_fd, serve_ended] {
    pollfd watched[2] = {{stop_fd, POLLIN, 0}, {serve_ended[0], POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
    }
    if (watched[0].revents & POLLIN) Log(LogLevel::Info, "stop signal; stopping");
    // Open watch pages' event streams end first; the transport waits for its workers.
    hub.Stop();
    transport.Stop();
  });
  transport.Serve();
  ::close(serve_ended[1]);
  stopper.join();
  ::close(serve_ended[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Captures reply with megabytes of Base64; fresh pages are costly here, so
  // large buffers stay in the heap instead of being mapped and unmapped.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  ServerOptions options;
  const std::string usage_error =
      ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!usage_error.empty()) {
    std::fprintf(stderr, "tesk-mcp: %s\n", usage_error.c_str());
    return kUsageError;
  }
  if (options.show_help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.show_version) {
    std::printf("tesk-mcp %s\n", TESK_MCP_VERSION);
    return 0;
  }
  if (options.list_scenes) {
    const std::string state_dir = options.state_dir.empty() ? DefaultStateDirectory() : options.state_dir;
    if (state_dir.empty()) {
      std::fputs("tesk-mcp: no state directory: set XDG_STATE_HOME or HOME, or pass --state DIR\n", stderr);
      return kUsageError;
    }
    std::fputs(SceneListText(state_dir).c_str(), stdout);
    return 0;
  }
  SetLogLevel(options.log_level);

  std::string token;
  std::string token_error;
  if (!LoadBearerToken(options.token_file, std::getenv("TESK_MCP_TOKEN"), token, token_error)) {
    Log(LogLevel::Error, token_error);
    return kUsageError;
  }
  if (!options.http && !token.empty()) {
    Log(LogLevel::Debug, "a bearer token is set; it guards HTTP and the watch page only, stdio is not checked");
  }

  const int stop_fd = InstallStopSignals();
  if (stop_fd < 0) {
    Log(LogLevel::Error, "cannot set up signal handling");
    return 1;
  }

  // Before any plug-in or scene code runs: the protocol keeps a private copy
  // of stdout and fd 1 points at stderr, so a stray print cannot corrupt it.
  int protocol_fd = -1;
  if (!options.http) {
    protocol_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protocol_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      Log(LogLevel::Error, "cannot set up stdout for the protocol");
      return 1;
    }
  }

  // A file-size limit must fail a journal write or a save with an error, not kill the server.
  ::signal(SIGXFSZ, SIG_IGN);
  // Taken before the scene is built: a second server on the same scene stops here.
  JournalSession journal;
  std::string setup_error;
  if (options.journal && !journal.Open(options, setup_error)) {
    Log(LogLevel::Error, setup_error);
    return 1;
  }
  SceneSetup scene;
  if (!scene.SetUp(options, setup_error, options.journal ? &journal : nullptr)) {
    Log(LogLevel::Error, setup_error);
    return 1;
  }
  SceneChanges changes;
  if (options.journal && !journal.Begin(changes, setup_error)) {
    Log(LogLevel::Error, "cannot start the journal: " + setup_error);
    return 1;
  }
  const SceneChanges::ChangingHandler answer = [&scene](const std::string& text, AppliedChange& change) {
    return AnswerMessage(text, scene.context(), &change);
  };
  const MessageHandler journaled = [&](const std::string& text) {
    return journal.AddRestoreNote(text, changes.Answer(text, answer));
  };

  // The watch page hears of the agent's calls and of the changes they make
  // where the journal does.
  WatchHub hub;
  WatchPage page(hub, token, IsLoopback(options.http ? options.http_host : options.watch_host));
  const bool watched = options.http || options.watch;
  if (watched) {
    if (!options.journal) changes.Start(Qorn::io::SceneScript());
    // Followed only while a page is open, so an unwatched server pays nothing.
    changes.Listen(
        [&hub](const std::string&, const std::string&, std::string&) {
          hub.SceneChanged();
          return true;
        },
        [&hub] { return hub.watched(); });
  }
  const MessageHandler handle = watched ? WatchMessages(hub, journaled) : journaled;

  const std::string scene_shown = SceneShown(journal);
  return options.http ? ServeHttpProtocol(options, token, stop_fd, handle, hub, page, scene_shown)
                      : ServeStdioProtocol(options, token, protocol_fd, stop_fd, handle, hub, page, scene_shown);
}
