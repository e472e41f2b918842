#include "server/http_transport.h"

#include <sys/socket.h>

#include <httplib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mcp/endpoint/json_rpc_envelope.h"
#include "mcp/endpoint/protocol_versions.h"
#include "mcp/json/json_value.h"
#include "server/bearer_token.h"
#include "server/local_origin.h"
#include "server/log.h"
#include "server/oauth_discovery.h"
#include "server/protocol_era.h"
#include "server/scene_changes.h"
#include "tesk/core/work_monitor.h"

namespace tesk::server {
namespace {

constexpr char kPath[] = "/mcp";
constexpr char kJson[] = "application/json";

// The newest protocol version, which the official SDK sends in its header
// although the endpoint negotiates down from it, then the endpoint's own.
std::vector<std::string> AcceptedProtocolVersions() {
  std::vector<std::string> versions = {"2025-11-25"};
  for (const char* version : Qorn::mcp::kProtocolVersions) versions.push_back(version);
  return versions;
}

bool IsSupportedProtocolVersion(const std::string& version) {
  const std::vector<std::string> accepted = AcceptedProtocolVersions();
  return std::find(accepted.begin(), accepted.end(), version) != accepted.end();
}

std::string AcceptedProtocolVersionList() {
  std::string list;
  for (const std::string& version : AcceptedProtocolVersions()) {
    list += (list.empty() ? "" : ", ") + version;
  }
  return list;
}

// Refusals carry a JSON-RPC error without an id, which MCP clients can show.
void Refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(
      Qorn::mcp::MakeError(Qorn::mcp::VMCPJsonValue(), Qorn::mcp::kInvalidRequest, message).dump(), kJson);
  // The request body was never read; closing keeps it from being taken for
  // the next request on this connection.
  response.set_header("Connection", "close");
}

ModernHeaders ModernHeadersOf(const httplib::Request& request) {
  auto header = [&request](const char* name) -> std::optional<std::string> {
    if (!request.has_header(name)) return std::nullopt;
    return request.get_header_value(name);
  };
  return {header("MCP-Protocol-Version"), header("Mcp-Method"), header("Mcp-Name")};
}

// A POST that asks for the modern era by its MCP-Protocol-Version header.
void AnswerModernPost(const httplib::Request& request, httplib::Response& response,
                      const MessageHandler& handle) {
  const ModernHeaders headers = ModernHeadersOf(request);
  const ModernReply reply = AnswerModern(request.body, &headers, handle);
  response.status = reply.http_status;
  if (!reply.body.empty()) response.set_content(reply.body, kJson);
}

bool AcceptsEventStream(const httplib::Request& request) {
  return request.get_header_value("Accept").find("text/event-stream") != std::string::npos;
}

// A change may start a computation, and a capture may wait for one.
bool MayTakeLong(const std::string& body, const MessageFacts& facts) {
  return facts.tool == "capture_screenshot" || MayChangeScene(body);
}

// A request that may take long and asks to hear of it, from a client that
// reads event streams, gets its reply as one.
bool WantsEventStream(const httplib::Request& request, const MessageFacts& facts) {
  return facts.is_request && facts.progress_token.kind() != Qorn::mcp::VMCPJsonValue::Null &&
         AcceptsEventStream(request) && MayTakeLong(request.body, facts);
}

// In the modern era closing a reply's stream is the only way to cancel it
// over HTTP, so every request that may take long gets one when the client
// reads them, token or not, once it is sure to get a 200.
bool WantsModernEventStream(const httplib::Request& request, const MessageFacts& facts) {
  return facts.is_request && AcceptsEventStream(request) && MayTakeLong(request.body, facts) &&
         ReachesLibrary(request.body, ModernHeadersOf(request));
}

// An empty message is a comment, which clients skip: it only finds out
// whether the client is still there.
std::string ServerSentEvent(const std::string& message) {
  return message.empty() ? ":\n\n" : "event: message\ndata: " + message + "\n\n";
}

}  // namespace

std::string HttpTransport::AnswerTracked(const std::string& body, const MessageFacts& facts,
                                         RequestWork::Send send, bool* cancelled, const StreamForm& form) {
  RequestWork work(facts.progress_token, std::move(send), RequestWork::kMinimumInterval, form.keep_alive);
  std::string reply;
  {
    std::optional<InFlightRequests::Registration> registration;
    if (facts.is_request && form.cancel_by_notification) registration.emplace(in_flight_, facts.id, work);
    Qorn::WorkScope scope(&work);
    reply = form.answer ? form.answer(body) : handle_(body);
  }
  if (cancelled) *cancelled = work.cancelled();
  return reply;
}

// The progress notifications, then the reply, as server-sent events. A
// client that closes the stream cancels the work: the next notification
// fails to go out. A cancelled request's stream ends without a reply.
void HttpTransport::StreamReply(const std::string& body, const MessageFacts& facts, httplib::Response& response,
                                StreamForm form) {
  response.status = 200;
  response.set_header("Cache-Control", "no-cache");
  response.set_header("X-Accel-Buffering", "no");
  response.set_chunked_content_provider("text/event-stream", [this, body, facts, form](size_t, httplib::DataSink& sink) {
    std::mutex write_mutex;
    const auto send = [&](const std::string& message) {
      const std::string event = ServerSentEvent(message);
      std::lock_guard<std::mutex> lock(write_mutex);
      return sink.write(event.data(), event.size());
    };
    bool cancelled = false;
    const std::string reply = AnswerTracked(body, facts, send, &cancelled, form);
    if (!reply.empty() && !cancelled) send(reply);
    sink.done();
    return true;
  });
}

HttpTransport::HttpTransport(HttpSettings settings, MessageHandler handle)
    : settings_(std::move(settings)),
      handle_(std::move(handle)),
      server_(std::make_unique<httplib::Server>()) {
  const int threads = settings_.worker_threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // The library's default adds SO_REUSEPORT, with which a second server on
  // the same port would bind without error and silently take half the
  // connections. SO_REUSEADDR alone still allows a quick restart.
  server_->set_socket_options([this](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_socket_ = socket;
  });
  // A reply leaves as two writes, headers then body; with Nagle's algorithm
  // the body waits for the client's delayed ACK, some 40 ms per request.
  server_->set_tcp_nodelay(true);
  // A keep-alive connection holds one worker for as long as it lasts. The
  // library's default closes it after 5 requests, making a busy client
  // reconnect all the time; 100 keeps that rare while a client waiting for a
  // free worker still gets one within 100 requests of another.
  server_->set_keep_alive_max_count(100);
  server_->set_payload_max_length(settings_.max_body_bytes);
  server_->set_read_timeout(settings_.read_timeout);
  server_->set_keep_alive_timeout(settings_.keep_alive_timeout.count());

  server_->set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
    using Handled = httplib::Server::HandlerResponse;
    if (request.has_header("Origin") && !IsLocalOrigin(request.get_header_value("Origin"))) {
      Log(LogLevel::Warning,
          "refused a request from origin '" + request.get_header_value("Origin") + "' (403)");
      Refuse(response, 403,
             "origin '" + request.get_header_value("Origin") +
                 "' is not allowed; only pages served from localhost may call");
      return Handled::Handled;
    }
    if (IsOAuthDiscoveryPath(request.path)) {
      response.status = 404;
      response.set_content(OAuthDiscoveryAnswer(!settings_.bearer_token.empty()),
                           "text/plain; charset=utf-8");
      response.set_header("Connection", "close");
      return Handled::Handled;
    }
    if (request.path != kPath && settings_.other_paths && settings_.other_paths(request, response)) {
      return Handled::Handled;
    }
    if (request.path != kPath) {
      Refuse(response, 404, "no MCP endpoint at '" + request.path + "'; use " + kPath);
      return Handled::Handled;
    }
    if (!settings_.bearer_token.empty() &&
        !BearerTokenMatches(request.get_header_value("Authorization"), settings_.bearer_token)) {
      Log(LogLevel::Warning, "refused a request without a valid bearer token (401)");
      Refuse(response, 401, "this server needs 'Authorization: Bearer <token>' with its token");
      response.set_header("WWW-Authenticate", "Bearer");
      return Handled::Handled;
    }
    if (request.method != "POST") {
      Refuse(response, 405,
             request.method +
                 " is not supported: send each message as a POST; "
                 "this server opens no event stream and keeps no session");
      response.set_header("Allow", "POST");
      return Handled::Handled;
    }
    if (request.has_header("MCP-Protocol-Version") &&
        !IsSupportedProtocolVersion(request.get_header_value("MCP-Protocol-Version")) &&
        !IsModernEraVersion(request.get_header_value("MCP-Protocol-Version"))) {
      Refuse(response, 400,
             "unsupported MCP-Protocol-Version '" +
                 request.get_header_value("MCP-Protocol-Version") +
                 "'; supported: " + AcceptedProtocolVersionList());
      return Handled::Handled;
    }
    return Handled::Unhandled;
  });

  server_->Post(kPath, [this](const httplib::Request& request, httplib::Response& response) {
    const MessageFacts facts = ReadMessageFacts(request.body);
    if (IsModernEraVersion(request.get_header_value("MCP-Protocol-Version"))) {
      if (!WantsModernEventStream(request, facts)) return AnswerModernPost(request, response, handle_);
      const ModernHeaders headers = ModernHeadersOf(request);
      StreamForm modern;
      modern.answer = [this, headers](const std::string& text) { return AnswerModern(text, &headers, handle_).body; };
      modern.keep_alive = true;
      modern.cancel_by_notification = false;
      return StreamReply(request.body, facts, response, std::move(modern));
    }
    if (!facts.cancels.empty()) in_flight_.Cancel(facts.cancels);
    if (WantsEventStream(request, facts)) {
      StreamReply(request.body, facts, response);
      return;
    }
    const std::string reply = AnswerTracked(request.body, facts, RequestWork::Send());
    if (reply.empty()) {
      response.status = 202;
      return;
    }
    response.status = 200;
    response.set_content(reply, kJson);
  });

  server_->set_error_handler([this](const httplib::Request&, httplib::Response& response) {
    if (response.status == 413 && response.body.empty()) {
      Refuse(response, 413,
             "request body larger than " + std::to_string(settings_.max_body_bytes) + " bytes");
    }
  });

  server_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
    Log(LogLevel::Debug,
        request.method + " " + request.path + " -> " + std::to_string(response.status));
  });
}

HttpTransport::~HttpTransport() { Stop(); }

bool HttpTransport::Bind(std::string& error) {
  const int port =
      settings_.port == 0
          ? server_->bind_to_any_port(settings_.host)
          : (server_->bind_to_port(settings_.host, settings_.port) ? settings_.port : -1);
  if (port <= 0) {
    error = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port) +
            " (address in use, not an address of this machine, or not permitted)";
    return false;
  }
  // The library listens with a backlog of 5: a burst of clients overflows
  // it, and the kernel drops their connection attempts, each retried only a
  // second or more later. Listening again only lengthens the queue.
  if (listening_socket_ >= 0) ::listen(listening_socket_, SOMAXCONN);
  port_ = port;
  return true;
}

void HttpTransport::Serve() {
  {
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (stop_requested_) return;
    serving_ = true;
  }
  server_->listen_after_bind();
  serving_ = false;
}

void HttpTransport::Stop() {
  {
    const std::lock_guard<std::mutex> lock(state_mutex_);
    stop_requested_ = true;
    if (!serving_) return;
  }
  // The library ignores a stop before its accept loop runs, and Serve may
  // have just begun: wait for the loop (or for Serve to end) first.
  while (serving_ && !server_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_->stop();
}

}  // namespace tesk::server
