#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/watch/watch_page.h"

namespace httplib {
class Server;
}

namespace tesk::server {

// The watch page on a port of its own, for a server whose MCP runs over
// stdio: the page and nothing else (no /mcp), refusing a foreign Origin as
// /mcp does. Serves on a thread of its own from Start until Stop.
class WatchServer {
 public:
  explicit WatchServer(WatchPage& page);
  ~WatchServer();
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  // Listens on host:port (port 0 picks one) and starts serving; false with
  // error set when it cannot listen.
  bool Start(const std::string& host, int port, std::string& error);
  int port() const { return port_; }
  // Ends serving (the hub must be stopped first, so open event streams end).
  void Stop();

 private:
  WatchPage& page_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex state_mutex_;
  bool stop_requested_ = false;
  std::atomic<bool> serving_{false};
};

}  // namespace tesk::server
