#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/in_flight_requests.h"
#include "server/message_handler.h"
#include "server/request_work.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tesk::server {

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = 0;  // 0 picks a free port
  // When not empty, every request must carry "Authorization: Bearer <token>".
  std::string bearer_token;
  size_t max_body_bytes = 4u << 20;
  // How long a connection may take to send more of a request, and how long
  // an idle keep-alive connection is kept, before a worker gives up on it.
  std::chrono::seconds read_timeout{10};
  std::chrono::seconds keep_alive_timeout{5};
  int worker_threads = 8;
  // Answers requests for paths other than /mcp, after the Origin check and
  // before any other; returns false for a path it does not serve (404).
  std::function<bool(const httplib::Request&, httplib::Response&)> other_paths;
};

// How the transport makes a request's reply: by answer (empty: its handler),
// with keep-alive comments on an event stream when there is no progress to
// send, and findable by notifications/cancelled or not (the modern era
// cancels only by closing the stream).
struct StreamForm {
  MessageHandler answer;
  bool keep_alive = false;
  bool cancel_by_notification = true;
};

// MCP's Streamable HTTP transport on the one path /mcp, stateless and with
// JSON responses: a POST body goes to the handler as it is (batches too); a
// reply comes back as application/json, an empty reply as 202 with no body.
// A POST whose MCP-Protocol-Version names a modern-era revision is served by
// the modern rules around the handler instead (see protocol_era.h).
// A request that carries _meta.progressToken and may take long (a change, see
// MayChangeScene, or a capture, which waits for what it shows) from a client whose Accept allows text/event-stream gets
// its reply as an event stream: notifications/progress while the work runs,
// then the reply; closing the stream cancels the work. notifications/cancelled
// naming a request in flight cancels it too (see InFlightRequests). In the
// modern era, where closing the stream is the only cancel, such a request
// gets an event stream with or without a token (without one, comments now
// and then tell whether the client is still there), and
// notifications/cancelled is not heard.
// Refused before the handler runs: a foreign Origin (403), a missing or wrong
// bearer token (401), any method but POST (405), an MCP-Protocol-Version of
// neither era (400), a body over the limit (413). OAuth discovery paths get a
// plain-text 404 saying how this server is authorised instead. Requests run
// on a pool of worker threads, so the handler must be safe to call
// concurrently.
class HttpTransport {
 public:
  HttpTransport(HttpSettings settings, MessageHandler handle);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Opens the listening socket; false with error set when it cannot.
  bool Bind(std::string& error);
  // The bound port (useful after asking for port 0); 0 before Bind.
  int port() const { return port_; }
  // Serves on the calling thread until Stop. Bind first. Returns at once
  // when Stop came first.
  void Serve();
  // Any thread, before or during Serve; Serve returns soon after.
  void Stop();

 private:
  // Answers body with its work reporting through send; cancelled (when
  // given) tells whether it was.
  std::string AnswerTracked(const std::string& body, const MessageFacts& facts, RequestWork::Send send,
                            bool* cancelled = nullptr, const StreamForm& form = {});
  void StreamReply(const std::string& body, const MessageFacts& facts, httplib::Response& response,
                   StreamForm form = {});

  HttpSettings settings_;
  MessageHandler handle_;
  InFlightRequests in_flight_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  int listening_socket_ = -1;
  std::mutex state_mutex_;
  bool stop_requested_ = false;
  std::atomic<bool> serving_{false};
};

}  // namespace tesk::server
