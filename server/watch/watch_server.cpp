/*
 * Runs an httplib server whose pre-routing handler answers every request: a foreign Origin gets
 * 403, and paths the page does not claim get 404. Start binds, then listens on a new thread. Stop,
 * which the destructor also runs, sets stop_requested_ under a mutex so a thread that has not
 * begun listening returns at once. Otherwise Stop waits for the accept loop to start, then stops
 * the server and joins the thread.
 */
#include "server/watch/watch_server.h"

#include <httplib.h>

#include "server/local_origin.h"
#include "server/log.h"

namespace tesk::server {
namespace {

// Enough for the event streams of the open pages and their reads.
constexpr int kWorkerThreads = WatchPage::kMaxOpenStreams + 4;

}  // namespace

WatchServer::WatchServer(WatchPage& page) : page_(page), server_(std::make_unique<httplib::Server>()) {
  // A fixed pool of kWorkerThreads; each open event stream holds one worker for as long as it
  // lasts.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_->set_socket_options([](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (request.has_header("Origin") && !IsLocalOrigin(request.get_header_value("Origin"))) {
      Log(LogLevel::Warning, "refused a watch page request from origin '" + request.get_header_value("Origin") +
                                 "' (403)");
      response.status = 403;
      response.set_content("only pages served from localhost may call\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!page_.Serve(request, response)) {
      response.status = 404;
      response.set_content("this port serves only the watch page, at /\n", "text/plain; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
}

WatchServer::~WatchServer() { Stop(); }

bool WatchServer::Start(const std::string& host, int port, std::string& error) {
  // With port 0 the bound port is whatever bind_to_any_port returns; a fixed port maps a failed
  // bind to -1, so port_ is positive only on success.
  port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
  if (port_ <= 0) {
    error = "cannot serve the watch page on " + host + ":" + std::to_string(port) +
            " (address in use, not an address of this machine, or not permitted)";
    port_ = 0;
    return false;
  }
  thread_ = std::thread([this] {
    {
      const std::lock_guard<std::mutex> lock(state_mutex_);
      // A Stop that took the lock before this thread did makes it return without listening.
      if (stop_requested_) return;
      serving_ = true;
    }
    server_->listen_after_bind();
    serving_ = false;
  });
  return true;
}

void WatchServer::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(state_mutex_);
    stop_requested_ = true;
  }
  // A stop before the accept loop runs is lost; wait for the loop first.
  while (serving_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  thread_.join();
}

}  // namespace tesk::server
